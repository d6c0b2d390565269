#include "archives/lzh_static.h"

#include <algorithm>
#include <memory>

#include "archives/bit_readers.h"

namespace qx::archives {
namespace {

constexpr int MaxCodeLength = 16;
constexpr int LiteralCodes = 510;  // 256 bytes, then lengths 3 to 256
constexpr int LiteralBits = 9;
constexpr int PackCodes = 19;  // lengths 1-16 as 3-18, three kinds of zero run
constexpr int PackBits = 5;
constexpr int MaxPositionCodes = 17;
constexpr int MinMatch = 3;
constexpr uint32_t RingSize = 65536;

// A canonical code as LHA assigns it: shorter codes first, and symbols in
// order within a length. Codes up to LookupBits long are found by one
// look-up; the few longer ones by comparing against each length's range.
template <int Symbols, int LookupBits>
class Code {
 public:
  // False when the lengths (0 = unused) do not make a complete code.
  bool Build(const uint8_t* lengths, int count) {
    uint32_t counts[MaxCodeLength + 1] = {};
    for (int s = 0; s < count; ++s) ++counts[lengths[s]];
    counts[0] = 0;
    uint32_t space = 0;
    for (int len = 1; len <= MaxCodeLength; ++len) space += counts[len] << (MaxCodeLength - len);
    if (space != 1u << MaxCodeLength) return false;

    uint32_t code = 0, index = 0;
    uint32_t next[MaxCodeLength + 1];
    for (int len = 1; len <= MaxCodeLength; ++len) {
      code = (code + counts[len - 1]) << 1;
      first_[len] = code;
      next[len] = code;
      count_[len] = counts[len];
      offset_[len] = index;
      index += counts[len];
    }
    std::fill(std::begin(lookup_), std::end(lookup_), Long);
    uint32_t place[MaxCodeLength + 1];
    for (int len = 1; len <= MaxCodeLength; ++len) place[len] = offset_[len];
    for (int s = 0; s < count; ++s) {
      const int len = lengths[s];
      if (len == 0) continue;
      sorted_[place[len]++] = static_cast<uint16_t>(s);
      const uint32_t c = next[len]++;
      if (len <= LookupBits) {
        const uint32_t from = c << (LookupBits - len), to = (c + 1) << (LookupBits - len);
        const uint16_t entry = static_cast<uint16_t>(s << 5 | len);
        for (uint32_t e = from; e < to; ++e) lookup_[e] = entry;
      }
    }
    return true;
  }

  // The only symbol of a block, sent in no bits at all.
  void Single(int symbol) { std::fill(std::begin(lookup_), std::end(lookup_), static_cast<uint16_t>(symbol << 5)); }

  // Needs MaxCodeLength bits in bits.
  int Decode(LzhBits& bits) const {
    const uint16_t e = lookup_[bits.Peek(LookupBits)];
    if (e != Long) {
      bits.Skip(e & 31);
      return e >> 5;
    }
    const uint32_t v = bits.Peek(MaxCodeLength);
    for (int len = LookupBits + 1; len <= MaxCodeLength; ++len) {
      const uint32_t d = (v >> (MaxCodeLength - len)) - first_[len];
      if (d < count_[len]) {
        bits.Skip(len);
        return sorted_[offset_[len] + d];
      }
    }
    return 0;  // not reached: the code is complete
  }

 private:
  static constexpr uint16_t Long = 0xFFFF;
  static_assert(Symbols << 5 < Long);
  uint16_t lookup_[1 << LookupBits];
  uint32_t first_[MaxCodeLength + 1] = {}, count_[MaxCodeLength + 1] = {}, offset_[MaxCodeLength + 1] = {};
  uint16_t sorted_[Symbols] = {};
};

using PackCode = Code<PackCodes, 8>;
using PositionCode = Code<MaxPositionCodes, 8>;
using LiteralCode = Code<LiteralCodes, 12>;

// On the heap: too large for a small stack (the page's).
struct State {
  LiteralCode Literal;
  PackCode Pack;
  PositionCode Position;
  uint8_t Ring[RingSize];
};

// The lengths of the pack code or of the position code: a 3-bit length,
// 7 standing for 7 and as many more as 1 bits follow it. After the third
// length of the pack code, 2 bits say how many zero lengths follow.
template <typename Target>
Decoded ReadSmallLengths(LzhBits& bits, Target& target, int symbols, int countBits, int zerosAfter) {
  bits.Fill();
  const int n = static_cast<int>(bits.Get(countBits));
  if (n == 0) {
    const int only = static_cast<int>(bits.Get(countBits));
    if (only >= symbols) return Decoded::Damaged;
    target.Single(only);
    return Decoded::Ok;
  }
  if (n > symbols) return Decoded::Damaged;
  uint8_t lengths[PackCodes] = {};
  int i = 0;
  while (i < n) {
    bits.Fill();
    int len = static_cast<int>(bits.Get(3));
    if (len == 7) {
      while (bits.Get(1))
        if (++len > MaxCodeLength) return Decoded::Damaged;
    }
    lengths[i++] = static_cast<uint8_t>(len);
    if (i == zerosAfter) {
      int zeros = static_cast<int>(bits.Get(2));
      while (zeros-- > 0 && i < symbols) lengths[i++] = 0;
    }
  }
  if (bits.Overrun()) return Decoded::Truncated;
  return target.Build(lengths, symbols) ? Decoded::Ok : Decoded::Damaged;
}

// The literal and length code's lengths, coded with the pack code: 0 a
// single zero, 1 and 2 runs of zeros (3-18, 20-531), others a length + 2.
Decoded ReadLiteralLengths(LzhBits& bits, State& s) {
  bits.Fill();
  const int n = static_cast<int>(bits.Get(LiteralBits));
  if (n == 0) {
    const int only = static_cast<int>(bits.Get(LiteralBits));
    if (only >= LiteralCodes) return Decoded::Damaged;
    s.Literal.Single(only);
    return Decoded::Ok;
  }
  if (n > LiteralCodes) return Decoded::Damaged;
  uint8_t lengths[LiteralCodes] = {};
  int i = 0;
  while (i < n) {
    bits.Fill();
    const int c = s.Pack.Decode(bits);
    if (c > 2) {
      lengths[i++] = static_cast<uint8_t>(c - 2);
      continue;
    }
    const int run = c == 0   ? 1
                    : c == 1 ? static_cast<int>(bits.Get(4)) + 3
                             : static_cast<int>(bits.Get(LiteralBits)) + 20;
    if (run > n - i) return Decoded::Damaged;
    i += run;  // lengths are zero already
  }
  if (bits.Overrun()) return Decoded::Truncated;
  return s.Literal.Build(lengths, LiteralCodes) ? Decoded::Ok : Decoded::Damaged;
}

Decoded ReadBlockStart(LzhBits& bits, State& s, const LzhStaticShape& shape, uint32_t* codes) {
  bits.Fill();
  *codes = bits.Get(16);
  if (bits.Overrun()) return Decoded::Truncated;
  if (*codes == 0) return Decoded::Damaged;
  Decoded d = ReadSmallLengths(bits, s.Pack, PackCodes, PackBits, 3);
  if (d == Decoded::Ok) d = ReadLiteralLengths(bits, s);
  if (d == Decoded::Ok) d = ReadSmallLengths(bits, s.Position, shape.PositionCodes, shape.PositionBits, -1);
  if (d == Decoded::Ok && bits.Overrun()) d = Decoded::Truncated;
  return d;
}

}  // namespace

Decoded DecodeLzhStatic(Input& in, Output& out, const LzhStaticShape& shape) {
  if (shape.Window == 0 || shape.Window > RingSize || shape.PositionCodes < 1 ||
      shape.PositionCodes > MaxPositionCodes || shape.PositionBits < 1 || shape.PositionBits > PackBits)
    return Decoded::Damaged;
  if (out.Left() == 0) return Decoded::Ok;
  auto state = std::make_unique<State>();
  State& s = *state;
  LzhBits bits(in);
  uint32_t codes = 0;   // left in this block
  uint32_t pos = 0;     // in the ring
  uint32_t filled = 0;  // bytes out so far, up to the window
  while (out.Left() > 0) {
    if (codes == 0) {
      const Decoded d = ReadBlockStart(bits, s, shape, &codes);
      if (d == Decoded::Truncated) return bits.Ended();
      if (d != Decoded::Ok) return d;
    }
    --codes;
    bits.Fill();
    const int c = s.Literal.Decode(bits);
    if (c < 256) {
      if (bits.Overrun()) return bits.Ended();
      s.Ring[pos] = static_cast<uint8_t>(c);
      pos = (pos + 1) & (RingSize - 1);
      if (filled < shape.Window) ++filled;
      if (!out.Put(static_cast<uint8_t>(c))) return Decoded::Stopped;
      continue;
    }
    const int p = s.Position.Decode(bits);
    const uint32_t distance = (p == 0 ? 0 : (1u << (p - 1)) + bits.Get(p - 1)) + 1;
    if (bits.Overrun()) return bits.Ended();
    if (distance > filled) return Decoded::Damaged;
    uint32_t length = static_cast<uint32_t>(c - 256 + MinMatch);
    if (length > out.Left()) length = static_cast<uint32_t>(out.Left());
    uint32_t from = (pos - distance) & (RingSize - 1);
    filled = std::min<uint32_t>(filled + length, shape.Window);
    while (length-- > 0) {
      const uint8_t b = s.Ring[from];
      s.Ring[pos] = b;
      from = (from + 1) & (RingSize - 1);
      pos = (pos + 1) & (RingSize - 1);
      if (!out.Put(b)) return Decoded::Stopped;
    }
  }
  return Decoded::Ok;
}

}  // namespace qx::archives
