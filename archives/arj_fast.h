#pragma once
// ARJ's method 4, "fastest": LZSS with fixed codes in place of Huffman
// tables. Each item begins with a length: a run of up to 7 one bits (a zero
// ends a shorter run), then as many bits as there were ones. A length of 0
// is a literal, its 8 bits next; any other is a match of length + 2 bytes,
// and a position follows: a run of up to 4 one bits, then 9 + that many
// bits. Bits are taken from the top of each byte; the window is 15.5 KiB.
#include "archives/stream.h"

namespace qx::archives {

// Decodes until out.Left() == 0 (the caller flushes out and checks the
// bytes): Ok; Truncated when the packed bytes end first; Damaged for a
// position before the start; BadSize for a match that runs past the
// declared size; Stopped when out refuses more.
Decoded DecodeArjFast(Input& in, Output& out);

}  // namespace qx::archives
