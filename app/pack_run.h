#pragma once
// An issue inside an archive: a helper program (which alone links the archive
// library) unpacks it into a private temporary folder, the viewer runs there
// in a child process, and this process waits, removes the folder and ends as
// the child ended. So every way the viewer can end, kill -9 included, leaves
// nothing behind, and no signal handler ever deletes files.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messages/locale_charset.h"

namespace qx {

// Runs Viewer (in a child, in the folder) on the issue inside Pack;
// names in messages are escaped for a terminal that takes Text.
// Returns the exit code to end with; when the viewer was ended by a signal,
// this process ends by the same signal instead of returning.
int RunPack(const std::string& pack, Charset text, const std::function<int()>& viewer);

// Where the unpacking helper may be: beside qx (a build), or in its libexec folder (an install).
std::vector<std::string> UnpackHelperPlaces();
// The first of those places that holds it, if any.
std::optional<std::string> UnpackHelperPath();

}  // namespace qx
