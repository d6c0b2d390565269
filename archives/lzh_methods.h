#pragma once
// The older methods of LZH archives, each LZSS with a small window:
// -lh1- of LHarc 1.x (adaptive Huffman codes) and LArc's -lzs- and -lz5-.
// (-lh0- and -lz4- are stored; -lh4- to -lh7- are in lzh_static.h.)
// Each decodes until out.Left() == 0 (the caller flushes out and checks
// the bytes): Ok; Truncated when the packed bytes end first; Stopped when
// out refuses more. Their windows start filled as their packers filled
// them, so no position lies before the start.
#include "archives/stream.h"

namespace qx::archives {

// 4 KiB window; literals and lengths 3-60 in one adaptive Huffman code of
// 314 symbols, positions as a fixed code of their upper 6 bits, then 6 bits.
Decoded DecodeLh1(Input& in, Output& out);

// 2 KiB window; a flag bit, then a literal byte or an 11-bit position and
// a 4-bit length (2-17).
Decoded DecodeLzs(Input& in, Output& out);

// 4 KiB window; a byte of eight flags, then literal bytes or two-byte
// pairs of a 12-bit position and a 4-bit length (3-18).
Decoded DecodeLz5(Input& in, Output& out);

}  // namespace qx::archives
