#pragma once
// LZSS with static Huffman codes sent per block, as LHA's -lh4- to -lh7-
// write it (and ARJ's methods 1-3 and ZOO's method 2, which share the
// coding): a block of codes starts with the code lengths of its three
// codes (literals and lengths, positions, and the code that packs the
// first one's lengths). The shapes differ only in the window and in how
// many position codes there are.
#include <cstdint>

#include "archives/stream.h"

namespace qx::archives {

struct LzhStaticShape {
  uint32_t Window;    // dictionary size in bytes, at most 65536
  int PositionCodes;  // how many position codes (NP), at most 17
  int PositionBits;   // the bits that count the position code lengths (PBIT)
};

inline constexpr LzhStaticShape Lh4{4096, 14, 4}, Lh5{8192, 14, 4}, Lh6{32768, 16, 5}, Lh7{65536, 17, 5};

// Decodes until out.Left() == 0 (the caller flushes out and checks the
// bytes): Ok; Truncated when the packed bytes end first; Damaged for a
// table that does not make a code or a position before the start (or
// beyond the window); Stopped when out refuses more.
Decoded DecodeLzhStatic(Input& in, Output& out, const LzhStaticShape& shape);

}  // namespace qx::archives
