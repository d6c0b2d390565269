#include "archives/explode.h"

#include <cstdint>
#include <memory>

#include "archives/bit_readers.h"

namespace qx::archives {
namespace {

constexpr int MaxLength = 16;   // of a Shannon-Fano code
constexpr int LookupBits = 12;  // codes this long or shorter are found in one look
constexpr unsigned WindowSize = 8192;

// A Shannon-Fano tree of 64 or 256 values. PKZIP gives the longest codes the
// lowest numbers, counting down from the last value of the longest length,
// and sends each code's top bit first. Its codes, every bit inverted, are the
// canonical ones (shortest first, values in order within a length), so a code
// is decoded as a canonical one is, from its inverted bits.
class Tree {
 public:
  // The lengths as stored: a byte of count less one, then bytes of (values
  // less one) << 4 | (length less one), in order of value. Damaged when
  // they are not size values or do not make a whole tree.
  Decoded Read(Input& in, int size) {
    const int stored = in.Byte();
    if (stored < 0) return Decoded::Truncated;
    uint8_t lengths[256];
    int n = 0;
    for (int i = 0; i <= stored; ++i) {
      const int b = in.Byte();
      if (b < 0) return Decoded::Truncated;
      const int count = (b >> 4) + 1;
      if (n + count > size) return Decoded::Damaged;
      for (int k = 0; k < count; ++k) lengths[n++] = static_cast<uint8_t>((b & 15) + 1);
    }
    if (n != size) return Decoded::Damaged;
    return Build(lengths, size) ? Decoded::Ok : Decoded::Damaged;
  }

  int Decode(LsbBits& bits) const {
    const unsigned entry = table_[bits.Peek(LookupBits)];  // length << 8 | value; 0: longer
    if (entry != 0) {
      bits.Drop(static_cast<int>(entry >> 8));
      return static_cast<int>(entry & 0xFF);
    }
    // Longer than one look: bit by bit, as canonical codes are.
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= MaxLength; ++length) {
      code |= static_cast<int>(bits.Take(1) ^ 1);
      const int count = count_[length];
      if (code - first < count) return symbols_[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return 0;  // not reached: the tree is whole
  }

 private:
  bool Build(const uint8_t* lengths, int size) {
    for (int& c : count_) c = 0;
    for (int v = 0; v < size; ++v) ++count_[lengths[v]];
    // Whole: the codes fill the code space exactly, no gap, no overlap.
    uint32_t space = 0;
    for (int length = 1; length <= MaxLength; ++length)
      space += static_cast<uint32_t>(count_[length]) << (MaxLength - length);
    if (space != 1u << MaxLength) return false;
    int offset[MaxLength + 2];
    offset[1] = 0;
    for (int length = 1; length <= MaxLength; ++length) offset[length + 1] = offset[length] + count_[length];
    for (int v = 0; v < size; ++v) symbols_[offset[lengths[v]]++] = static_cast<uint8_t>(v);
    // The short codes into the table, at every index whose low bits are the
    // code as it comes in (its first bit lowest).
    for (uint16_t& e : table_) e = 0;
    unsigned code = 0;
    int index = 0;
    for (int length = 1; length <= MaxLength; ++length, code <<= 1) {
      for (int k = 0; k < count_[length]; ++k, ++code) {
        const int value = symbols_[index++];
        if (length > LookupBits) continue;
        unsigned sent = 0;  // the inverted code, top bit first
        for (int b = 0; b < length; ++b) sent |= ((~code >> (length - 1 - b)) & 1u) << b;
        for (unsigned i = sent; i < (1u << LookupBits); i += 1u << length)
          table_[i] = static_cast<uint16_t>(length << 8 | value);
      }
    }
    return true;
  }

  int count_[MaxLength + 1];
  uint8_t symbols_[256];  // by length, then value
  uint16_t table_[1 << LookupBits];
};

struct State {
  Tree Literals, Lengths, Distances;
  uint8_t Window[WindowSize];  // zeros at first: see Explode
};

}  // namespace

// A copy from before the start of the output gives zero bytes, as PKWARE's
// note on the method says and Info-ZIP's unzip and 7-Zip do, rather than
// failing: the window starts as zeros for it.
Decoded Explode(Input& in, Output& out, bool bigWindow, bool literalTree) {
  if (out.Left() == 0) return Decoded::Ok;
  auto state = std::make_unique<State>();
  State& s = *state;
  const auto read = [&](Tree& tree, int size) {
    const Decoded d = tree.Read(in, size);
    return d == Decoded::Truncated ? EndOf(in) : d;
  };
  Decoded d = Decoded::Ok;
  if (literalTree) d = read(s.Literals, 256);
  if (d == Decoded::Ok) d = read(s.Lengths, 64);
  if (d == Decoded::Ok) d = read(s.Distances, 64);
  if (d != Decoded::Ok) return d;

  LsbBits bits(in);  // after the trees: it reads ahead
  const int lowBits = bigWindow ? 7 : 6;
  const int minimum = literalTree ? 3 : 2;
  unsigned at = 0;  // bytes written, modulo the window
  for (;;) {
    if (bits.Take(1)) {
      const int literal = literalTree ? s.Literals.Decode(bits) : static_cast<int>(bits.Take(8));
      if (bits.Overrun()) return bits.Ended();
      s.Window[at++ % WindowSize] = static_cast<uint8_t>(literal);
      if (!out.Put(static_cast<uint8_t>(literal))) return Decoded::Stopped;
      if (out.Left() == 0) return Decoded::Ok;
      continue;
    }
    const unsigned low = bits.Take(lowBits);
    const unsigned distance = ((static_cast<unsigned>(s.Distances.Decode(bits)) << lowBits) | low) + 1;
    int length = s.Lengths.Decode(bits);
    if (length == 63) length += static_cast<int>(bits.Take(8));
    if (bits.Overrun()) return bits.Ended();
    uint64_t n = static_cast<uint64_t>(length + minimum);
    if (n > out.Left()) n = out.Left();
    unsigned from = at + WindowSize - distance;
    for (; n > 0; --n) {
      const uint8_t b = s.Window[from++ % WindowSize];
      s.Window[at++ % WindowSize] = b;
      if (!out.Put(b)) return Decoded::Stopped;
    }
    if (out.Left() == 0) return Decoded::Ok;
  }
}

}  // namespace qx::archives
