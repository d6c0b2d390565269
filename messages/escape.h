#pragma once
// Names from outside (an operand, an archive's entry, a control line) quoted
// in a message on the terminal: a byte below 32, 127, and any byte that is
// not part of valid UTF-8 (for a terminal that takes ASCII only, any byte
// above 127) is shown as \xHH, so a name can never send a control sequence
// to the terminal. A backslash stays as it is.
#include <string>
#include <string_view>

#include "messages/locale_charset.h"

namespace qx {

std::string EscapeForTerminal(std::string_view bytes, Charset text);
// As the environment's locale tells what the terminal takes.
std::string EscapeForTerminal(std::string_view bytes);

}  // namespace qx
