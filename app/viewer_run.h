#pragma once
// The viewer in the terminal: the one place where a host meets the viewer.
#include <string>

#include "messages/locale_charset.h"

namespace qx {

// Whether standard input and output are a terminal QX can take; Problem says why not.
bool TerminalUsable(std::string& problem);

// Runs the viewer in the current folder on the terminal, written as Text
// says, and returns its exit code; a terminal that went away ends the
// process as its hangup would.
int RunViewer(Charset text);

}  // namespace qx
