#pragma once
// Where in an unpacked archive the issue is: its top, or the one folder there.
#include <optional>
#include <string>

namespace qx::unpack {

// The issue's folder under dir, relative to it ("." for dir itself), or
// nothing when the archive holds no issue. dir: an open directory, not owned.
std::optional<std::string> FindIssueFolder(int dir);

}  // namespace qx::unpack
