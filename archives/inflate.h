#pragma once
// ZIP method 8, "deflated" (PKZIP 2.x), and method 9, Deflate64 (PKZIP 4.x):
// LZ77 over Huffman codes, in stored, fixed and dynamic blocks. Deflate64
// keeps a 64K window, gives length code 285 sixteen extra bits (lengths 3
// to 65538) and adds distance codes 30 and 31.
#include "archives/stream.h"

namespace qx::archives {

// Decodes one stream from in to the end of its final block, without
// flushing out. Ok at that end; Damaged for a code that cannot be, a
// distance before the first byte or a stored block's length check failing;
// Truncated when in ends first; Stopped when out refuses; BadSize as soon as
// the stream would give more than out.Left(). It reads in by chunks, so in
// may have been read past the stream's end.
Decoded Inflate(Input& in, Output& out, bool deflate64);

}  // namespace qx::archives
