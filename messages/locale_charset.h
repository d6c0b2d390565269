#pragma once
// What the terminal takes, as the locale's character set tells: UTF-8, or
// for any other character set 7-bit ASCII only, since a terminal not in
// UTF-8 mode reads bytes 80h-9Fh as controls.
#include "hosts/glyphs/charset.h"

namespace qx {

// The character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG), read without changing the program's own locale. A locale the
// system lacks still tells its character set by its name.
Charset LocaleCharset();

}  // namespace qx
