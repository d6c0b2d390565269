#pragma once
// ZOO's method 1: LZW with codes of 9 to 13 bits, taken from the low bits
// of each byte first. Code 256 clears the table (and the width returns to
// 9), 257 ends the data, new strings are numbered from 258. The width grows
// as soon as the next string's number no longer fits; a full table (8192
// strings) stays as it is until the next clear.
#include "archives/stream.h"

namespace qx::archives {

// Decodes up to the end code: Ok when it comes with out.Left() == 0;
// BadSize when it comes early or the strings run past the declared size;
// Truncated when the packed bytes end first (with bytes still to come);
// Damaged for a code not yet defined; Stopped when out refuses more.
Decoded DecodeZooLzw(Input& in, Output& out);

}  // namespace qx::archives
