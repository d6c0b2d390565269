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

// The packed bits of the LZH family, first bit the highest of its byte.
// Past the end of the input it reads zeros and counts them, so a code near
// the end may look ahead of the last byte; Overrun tells when one used them.
class LzhBits {
 public:
  explicit LzhBits(Input& in) : in_(in) {}
  // At least 57 bits to take: enough for any one code with its extra bits.
  void Fill() {
    while (count_ <= 56) {
      int b = in_.Byte();
      if (b < 0) {
        b = 0;
        padding_ += 8;
      }
      buffer_ |= static_cast<uint64_t>(b) << (56 - count_);
      count_ += 8;
    }
  }
  // 1 to 32 bits, as many as are there.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(buffer_ >> (64 - n)); }
  void Skip(int n) {
    buffer_ <<= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  int Count() const { return count_; }
  bool Overrun() const { return static_cast<uint32_t>(count_) < padding_; }
  // How the input ended: read, or failed to be read.
  Decoded Ended() const { return in_.Failed() ? Decoded::ReadError : Decoded::Truncated; }

 private:
  Input& in_;
  uint64_t buffer_ = 0;
  int count_ = 0;
  uint32_t padding_ = 0;
};

inline constexpr LzhStaticShape Lh4{4096, 14, 4}, Lh5{8192, 14, 4}, Lh6{32768, 16, 5}, Lh7{65536, 17, 5};

// Decodes until out.Left() == 0 (the caller flushes out and checks the
// bytes): Ok; Truncated when the packed bytes end first; Damaged for a
// table that does not make a code or a position before the start (or
// beyond the window); Stopped when out refuses more.
Decoded DecodeLzhStatic(Input& in, Output& out, const LzhStaticShape& shape);

}  // namespace qx::archives
