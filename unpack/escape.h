#pragma once
// Names quoted in messages come from archives and command lines: any byte
// that could start a terminal control sequence is shown as \xHH instead.
// Free of the archive library, so any program of QX can use the same rule.
#include <string>
#include <string_view>

namespace qx {

// Bytes below 32, 127, C1 controls (U+0080 to U+009F) and bytes that are not
// part of valid UTF-8 become \xHH (upper-case hex); all else is kept.
std::string EscapeForTerminal(std::string_view text);

}  // namespace qx
