#pragma once
// The two character sets QX writes to a terminal: UTF-8, with the PC's
// exact glyphs, or 7-bit ASCII with the terminal's line drawing and
// stand-ins, for a terminal not in UTF-8 mode (it reads bytes 80h-9Fh as
// controls). The locale tells which; the terminal host draws in it, and the
// messages about names from outside are escaped for it.
namespace qx {

enum class Charset { Utf8, Ascii };

}  // namespace qx
