#include "archives/unshrink.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "archives/bit_readers.h"

namespace qx::archives {
namespace {

constexpr int MinBits = 9;
constexpr int MaxBits = 13;
constexpr int TableSize = 1 << MaxBits;
constexpr int Control = 256;    // then 1 (one bit wider) or 2 (partial clear)
constexpr int FirstCode = 257;  // the first code that stands for a string

// The LZW tree: each code from FirstCode on is its parent's string and one
// byte more. A cleared code keeps its parent and byte until it is used again,
// so that a string made from it just before the clear can still be spelled.
struct Tree {
  uint16_t Parent[TableSize];
  uint8_t Byte[TableSize];
  uint8_t InUse[TableSize];
  uint8_t HasChild[TableSize];
  uint8_t Spelled[TableSize];  // a string, written from the end back
};

// Frees every code that is no other code's parent: the leaves only, all at
// once (a parent whose children go now stays until the next clear). Returns
// the highest code left in use.
int PartialClear(Tree& t, int highest) {
  std::fill(t.HasChild + FirstCode, t.HasChild + highest + 1, uint8_t{0});
  for (int c = FirstCode; c <= highest; ++c)
    if (t.InUse[c] && t.Parent[c] >= FirstCode) t.HasChild[t.Parent[c]] = 1;
  int left = Control;
  for (int c = FirstCode; c <= highest; ++c) {
    if (!t.InUse[c]) continue;
    if (t.HasChild[c])
      left = c;
    else
      t.InUse[c] = 0;
  }
  return left;
}

// The string of code, written back from end: where it starts, or -1 when it
// runs longer than the buffer (only a damaged tree loops).
int Spell(Tree& t, int code, int end) {
  int at = end;
  while (code >= FirstCode) {
    if (at == 0) return -1;
    t.Spelled[--at] = t.Byte[code];
    code = t.Parent[code];
  }
  if (at == 0) return -1;
  t.Spelled[--at] = static_cast<uint8_t>(code);
  return at;
}

int LowestFree(const Tree& t, int from) {
  while (from < TableSize && t.InUse[from]) ++from;
  return from;
}

}  // namespace

Decoded Unshrink(Input& in, Output& out) {
  if (out.Left() == 0) return Decoded::Ok;
  auto tree = std::make_unique<Tree>();
  Tree& t = *tree;
  LsbBits bits(in);
  int width = MinBits;
  int previous = -1;         // the code before, whose string the next one extends
  int nextFree = FirstCode;  // the code the next string gets: the lowest free one
  int highest = Control;     // the highest code in use
  for (;;) {
    const int code = bits.Take(width);
    if (bits.Overrun()) return bits.Ended();
    if (code == Control) {
      const int what = bits.Take(width);
      if (bits.Overrun()) return bits.Ended();
      if (what == 1) {
        if (width == MaxBits) return Decoded::Damaged;
        ++width;
      } else if (what == 2) {
        // The code before stays: the next one still makes a string from it,
        // in the lowest code freed (as unzip and 7-Zip read PKZIP's files).
        highest = PartialClear(t, highest);
        nextFree = LowestFree(t, FirstCode);
      } else {
        return Decoded::Damaged;
      }
      continue;
    }
    int start;
    constexpr int End = TableSize;
    if (code < Control) {
      start = End - 1;
      t.Spelled[start] = static_cast<uint8_t>(code);
    } else if (t.InUse[code]) {
      start = Spell(t, code, End);
    } else if (code == nextFree && previous >= 0) {
      // The code about to be made (KwKwK): the string before and its own
      // first byte.
      start = Spell(t, previous, End - 1);
      if (start >= 0) t.Spelled[End - 1] = t.Spelled[start];
    } else {
      return Decoded::Damaged;
    }
    if (start < 0) return Decoded::Damaged;
    if (previous >= 0 && nextFree < TableSize) {
      t.Parent[nextFree] = static_cast<uint16_t>(previous);
      t.Byte[nextFree] = t.Spelled[start];
      t.InUse[nextFree] = 1;
      highest = std::max(highest, nextFree);
      nextFree = LowestFree(t, nextFree + 1);
    }
    previous = code;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(End - start, out.Left()));
    if (!out.Put(t.Spelled + start, n)) return Decoded::Stopped;
    if (out.Left() == 0) return Decoded::Ok;
  }
}

}  // namespace qx::archives
