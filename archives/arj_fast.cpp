#include "archives/arj_fast.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

#include "archives/bit_readers.h"
#include "archives/lzh_static.h"

namespace qx::archives {
namespace {

// A power of two above the farthest position the codes reach (15872), so a
// position wraps with a mask.
constexpr uint32_t WindowSize = 16384;
constexpr uint32_t WindowMask = WindowSize - 1;
constexpr int LengthRun = 7;
constexpr int PositionRun = 4;
constexpr int PositionBase = 9;
constexpr int MatchBias = 2;  // length code 1 is a match of 3 bytes

// A run of up to limit one bits; the zero that ends a shorter run is taken.
int TakeRun(LzhBits& bits, int limit) {
  const uint32_t top = bits.Peek(limit) << (32 - limit);
  const int n = std::min(std::countl_one(top), limit);
  bits.Skip(n < limit ? n + 1 : n);
  return n;
}

}  // namespace

Decoded DecodeArjFast(Input& in, Output& out) {
  const auto window = std::make_unique<uint8_t[]>(WindowSize);
  uint8_t* const w = window.get();
  LzhBits bits(in);
  uint64_t left = out.Left();
  uint64_t done = 0;
  uint32_t at = 0;
  while (left > 0) {
    if (bits.Count() < 32) bits.Fill();
    if (bits.Peek(1) == 0) {
      const uint8_t b = static_cast<uint8_t>(bits.Peek(9));
      bits.Skip(9);
      if (bits.Overrun()) return bits.Ended();
      w[at++ & WindowMask] = b;
      ++done;
      --left;
      if (!out.Put(b)) return Decoded::Stopped;
      continue;
    }
    const int lengthRun = TakeRun(bits, LengthRun);
    const uint32_t length = (1u << lengthRun) - 1 + bits.Get(lengthRun) + MatchBias;
    const int positionRun = TakeRun(bits, PositionRun);
    const uint32_t distance =
        ((1u << positionRun) - 1) * (1u << PositionBase) + bits.Get(PositionBase + positionRun) + 1;
    if (bits.Overrun()) return bits.Ended();
    if (distance > done) return Decoded::Damaged;
    if (length > left) return Decoded::BadSize;
    for (uint32_t k = 0; k < length; ++k) {
      const uint8_t b = w[(at - distance) & WindowMask];
      w[at++ & WindowMask] = b;
      if (!out.Put(b)) return Decoded::Stopped;
    }
    done += length;
    left -= length;
  }
  return Decoded::Ok;
}

}  // namespace qx::archives
