#include "archives/zoo_lzw.h"

#include <cstdint>
#include <memory>

namespace qx::archives {
namespace {

constexpr int MinWidth = 9;
constexpr int MaxWidth = 13;
constexpr uint32_t TableSize = 1u << MaxWidth;
constexpr uint32_t Clear = 256;
constexpr uint32_t End = 257;
constexpr uint32_t FirstFree = 258;
constexpr uint32_t NoCode = 0xFFFFFFFFu;  // the input ended before a whole code

// The table: each string is its prefix's string and one byte more. Its
// length and first byte are kept so a string is written back to front
// straight into place.
struct Table {
  uint16_t Prefix[TableSize];
  uint8_t Last[TableSize];
  uint8_t First[TableSize];
  uint16_t Length[TableSize];
  uint8_t Spell[TableSize];  // where a string is spelt out before it goes
};

class LsbCodes {
 public:
  explicit LsbCodes(Input& in) : in_(in) {}
  uint32_t Next(int width) {
    while (count_ < width) {
      const int b = in_.Byte();
      if (b < 0) return NoCode;
      bits_ |= static_cast<uint32_t>(b) << count_;
      count_ += 8;
    }
    const uint32_t code = bits_ & ((1u << width) - 1);
    bits_ >>= width;
    count_ -= width;
    return code;
  }

 private:
  Input& in_;
  uint32_t bits_ = 0;
  int count_ = 0;
};

}  // namespace

Decoded DecodeZooLzw(Input& in, Output& out) {
  const auto table = std::make_unique<Table>();
  Table& t = *table;
  for (uint32_t c = 0; c < 256; ++c) {
    t.Last[c] = t.First[c] = static_cast<uint8_t>(c);
    t.Length[c] = 1;
  }
  LsbCodes codes(in);
  uint64_t left = out.Left();
  int width = MinWidth;
  uint32_t next = FirstFree;
  uint32_t previous = NoCode;  // none just after a clear
  for (;;) {
    const uint32_t code = codes.Next(width);
    if (code == NoCode) return left == 0 ? Decoded::Ok : Decoded::Truncated;
    if (code == End) return left == 0 ? Decoded::Ok : Decoded::BadSize;
    if (code == Clear) {
      width = MinWidth;
      next = FirstFree;
      previous = NoCode;
      continue;
    }
    uint32_t length;
    uint8_t first;
    if (previous == NoCode) {
      if (code > 255) return Decoded::Damaged;
      length = 1;
      first = static_cast<uint8_t>(code);
    } else if (code < next) {
      length = t.Length[code];
      first = t.First[code];
    } else if (code == next && next < TableSize) {
      // The string being defined: the previous one and its own first byte.
      length = t.Length[previous] + 1u;
      first = t.First[previous];
    } else {
      return Decoded::Damaged;
    }
    if (length > left) return Decoded::BadSize;
    if (previous != NoCode && next < TableSize) {
      t.Prefix[next] = static_cast<uint16_t>(previous);
      t.Last[next] = first;
      t.First[next] = t.First[previous];
      t.Length[next] = static_cast<uint16_t>(t.Length[previous] + 1);
      if (++next == (1u << width) && width < MaxWidth) ++width;
    }
    // The string is spelt from its last byte back to its first.
    uint32_t c = code;
    for (uint32_t k = length; k-- > 1;) {
      t.Spell[k] = t.Last[c];
      c = t.Prefix[c];
    }
    t.Spell[0] = static_cast<uint8_t>(c);
    left -= length;
    if (!out.Put(t.Spell, length)) return Decoded::Stopped;
    previous = code;
  }
}

}  // namespace qx::archives
