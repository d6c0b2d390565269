#include "archives/arc_methods.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace qx::archives {
namespace {

constexpr uint8_t RepeatMark = 0x90;

// How a method's stream ended: at its end (or the input's), stopped by a
// stage that takes no more, or at something that cannot be.
enum class Flow { Ended, Halted, Damaged };

// The last stage: bytes into out, up to the size the entry declares. A byte
// beyond it means the stream holds more than that (Over), so it halts.
class ToOutput {
 public:
  explicit ToOutput(Output& out) : out_(out) {}
  bool Put(uint8_t b) {
    if (out_.Left() == 0) {
      over_ = true;
      return false;
    }
    return out_.Put(b);
  }
  bool Run(uint8_t b, unsigned count) {
    for (; count > 0; --count)
      if (!Put(b)) return false;
    return true;
  }
  bool Over() const { return over_; }

 private:
  Output& out_;
  bool over_ = false;
};

// Undoes packing: 90h n repeats the byte before it n - 1 more times, 90h 00
// is a 90h of the data. As in SEA's ARC, a 90h of the data does not become
// the byte to repeat (its packer never follows one with a count).
template <typename Next>
class Unpack {
 public:
  explicit Unpack(Next& next) : next_(next) {}
  bool Put(uint8_t c) {
    if (repeat_) {
      repeat_ = false;
      return c == 0 ? next_.Put(RepeatMark) : next_.Run(last_, c - 1u);
    }
    if (c == RepeatMark) {
      repeat_ = true;
      return true;
    }
    last_ = c;
    return next_.Put(c);
  }

 private:
  Next& next_;
  uint8_t last_ = 0;
  bool repeat_ = false;
};

Decoded Conclude(Flow flow, Input& in, Output& out, const ToOutput& to) {
  if (in.Failed()) return Decoded::ReadError;
  if (out.Refused()) return Decoded::Stopped;
  if (flow == Flow::Damaged) return Decoded::Damaged;
  if (to.Over()) return Decoded::BadSize;
  if (!out.Flush()) return Decoded::Stopped;
  if (out.Left() > 0) return Decoded::Truncated;
  return Decoded::Ok;
}

Decoded Stored(Input& in, Output& out) {
  uint8_t chunk[2048];
  while (out.Left() > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, out.Left()));
    const size_t got = in.Read(chunk, want);
    if (got > 0 && !out.Put(chunk, got)) break;
    if (got < want) break;
  }
  if (in.Failed()) return Decoded::ReadError;
  if (out.Refused() || !out.Flush()) return Decoded::Stopped;
  if (out.Left() > 0) return Decoded::Truncated;
  return in.Left() > 0 ? Decoded::BadSize : Decoded::Ok;
}

template <typename Stage>
Flow Packed(Input& in, Stage& stage) {
  for (int c; (c = in.Byte()) >= 0;)
    if (!stage.Put(static_cast<uint8_t>(c))) return Flow::Halted;
  return Flow::Ended;
}

// Bits taken from the low end of each byte first (squeezing, LZW of 8, 9).
class LowBitsFirst {
 public:
  explicit LowBitsFirst(Input& in) : in_(in) {}
  // Tops the buffer up to n bits (n <= 24), as far as the input goes.
  void Fill(int n) {
    while (count_ < n) {
      const int b = in_.Byte();
      if (b < 0) return;
      bits_ |= static_cast<uint32_t>(b) << count_;
      count_ += 8;
    }
  }
  int Count() const { return count_; }
  uint32_t Peek() const { return bits_; }
  void Drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }

 private:
  Input& in_;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// Squeezing's tree: a node count (at most 256), then per node two 16-bit
// children, a node's index or -(value + 1) for a leaf, 256 ending the data.
constexpr int SqueezeEnd = 256;
constexpr int SqueezeMaxNodes = 256;

struct SqueezeTree {
  int16_t Child[SqueezeMaxNodes][2];
  // From the root, what 8 bits lead to: a leaf (negative) and the bits it
  // took, or the node reached after all 8.
  struct Step {
    int16_t To;
    uint8_t Bits;
  } First[256];
};

int Word(Input& in) {
  const int lo = in.Byte();
  if (lo < 0) return -1;
  const int hi = in.Byte();
  return hi < 0 ? -1 : lo | hi << 8;
}

template <typename Stage>
Flow Squeezed(Input& in, Stage& stage) {
  const int nodes = Word(in);
  if (nodes < 0) return Flow::Ended;
  if (nodes > SqueezeMaxNodes) return Flow::Damaged;
  if (nodes == 0) return Flow::Ended;  // a tree of nothing but the end
  auto tree = std::make_unique<SqueezeTree>();
  for (int n = 0; n < nodes; ++n) {
    for (int side = 0; side < 2; ++side) {
      const int w = Word(in);
      if (w < 0) return Flow::Ended;
      const int c = static_cast<int16_t>(w);
      if (c >= nodes || c < -(SqueezeEnd + 1)) return Flow::Damaged;
      tree->Child[n][side] = static_cast<int16_t>(c);
    }
  }
  for (int v = 0; v < 256; ++v) {
    int node = 0, bits = 0;
    while (node >= 0 && bits < 8) node = tree->Child[node][(v >> bits++) & 1];
    tree->First[v] = {static_cast<int16_t>(node), static_cast<uint8_t>(bits)};
  }
  LowBitsFirst inBits(in);
  for (;;) {
    inBits.Fill(8);
    int node = 0;
    if (inBits.Count() >= 8) {
      const SqueezeTree::Step& step = tree->First[inBits.Peek() & 0xFF];
      inBits.Drop(step.Bits);
      node = step.To;
    }
    while (node >= 0) {
      inBits.Fill(1);
      if (inBits.Count() == 0) return Flow::Ended;
      node = tree->Child[node][inBits.Peek() & 1];
      inBits.Drop(1);
    }
    const int value = -(node + 1);
    if (value == SqueezeEnd) return Flow::Ended;
    if (!stage.Put(static_cast<uint8_t>(value))) return Flow::Halted;
  }
}

// The LZW of methods 5 to 7: 12-bit codes, two to three bytes, high bits
// first. A code is a slot of a 4096-entry table where strings are placed
// by a hash of (prefix code, next byte), the single bytes first; a clash
// chains to a free slot found from 101 past the chain's last. The table is
// never cleared: full, it stays as it is.
constexpr unsigned OldSlots = 4096;
constexpr uint16_t NoPrefix = 0xFFFF;

struct OldLzwTable {
  uint16_t Prefix[OldSlots];
  uint16_t Next[OldSlots];  // the slot chained after this one; 0 ends the chain
  uint8_t Last[OldSlots];   // the string's last byte
  bool Used[OldSlots];
  uint8_t Stack[OldSlots + 1];
  bool FasterHash = false;

  unsigned Hash(unsigned pre, unsigned c) const {
    if (FasterHash) return (((pre + c) & 0xFFFF) * 15073u) & 0xFFF;
    uint32_t key = ((pre + c) | 0x0800) & 0xFFFF;  // the middle 12 bits of its square
    key *= key;
    return (key >> 6) & 0xFFF;
  }
  // Where (pre, c) goes, and in tail the slot it chains from (or NoPrefix).
  // Only asked while a slot is free.
  unsigned Slot(unsigned pre, unsigned c, unsigned& tail) const {
    unsigned at = Hash(pre, c);
    tail = NoPrefix;
    if (!Used[at]) return at;
    for (unsigned hops = 0; Next[at] != 0 && hops < OldSlots; ++hops) at = Next[at];
    tail = at;
    unsigned probe = (at + 101) & 0xFFF;
    for (unsigned tries = 0; Used[probe] && tries < OldSlots; ++tries) probe = (probe + 1) & 0xFFF;
    return probe;
  }
  void Add(unsigned pre, unsigned c) {
    unsigned tail;
    const unsigned at = Slot(pre, c, tail);
    if (tail != NoPrefix) Next[tail] = static_cast<uint16_t>(at);
    Used[at] = true;
    Next[at] = 0;
    Prefix[at] = static_cast<uint16_t>(pre);
    Last[at] = static_cast<uint8_t>(c);
  }
};

class TwelveBitCodes {
 public:
  explicit TwelveBitCodes(Input& in) : in_(in) {}
  bool Next(unsigned& code) {
    const int a = in_.Byte();
    if (a < 0) return false;
    if (half_) {
      code = low_ << 8 | static_cast<unsigned>(a);
      half_ = false;
      return true;
    }
    const int b = in_.Byte();
    if (b < 0) return false;
    code = static_cast<unsigned>(a) << 4 | static_cast<unsigned>(b) >> 4;
    low_ = static_cast<unsigned>(b) & 0xF;
    half_ = true;
    return true;
  }

 private:
  Input& in_;
  unsigned low_ = 0;
  bool half_ = false;
};

template <typename Stage>
Flow OldCrunched(Input& in, Stage& stage, bool fasterHash) {
  auto t = std::make_unique<OldLzwTable>();
  t->FasterHash = fasterHash;
  for (unsigned c = 0; c < 256; ++c) t->Add(NoPrefix, c);
  unsigned room = OldSlots - 256;
  TwelveBitCodes codes(in);
  unsigned code;
  if (!codes.Next(code)) return Flow::Ended;
  if (!t->Used[code] || t->Prefix[code] != NoPrefix) return Flow::Damaged;
  unsigned before = code;
  uint8_t first = t->Last[code];
  if (!stage.Put(first)) return Flow::Halted;
  while (codes.Next(code)) {
    const unsigned read = code;
    unsigned depth = 0;
    if (!t->Used[code]) {
      // Only the string about to be added may be named before it is:
      // the previous one and its own first byte.
      unsigned tail;
      if (room == 0 || code != t->Slot(before, first, tail)) return Flow::Damaged;
      t->Stack[depth++] = first;
      code = before;
    }
    // Every prefix was added before its string, so this ends.
    while (t->Prefix[code] != NoPrefix) {
      if (depth == OldSlots) return Flow::Damaged;
      t->Stack[depth++] = t->Last[code];
      code = t->Prefix[code];
    }
    first = t->Last[code];
    t->Stack[depth++] = first;
    if (room > 0) {
      t->Add(before, first);
      --room;
    }
    while (depth > 0)
      if (!stage.Put(t->Stack[--depth])) return Flow::Halted;
    before = read;
  }
  return Flow::Ended;
}

// The LZW of methods 8 and 9, as Unix compress: codes of 9 bits growing to
// the most, 256 clearing the table, 257 the first string. Codes come in
// groups of eight, as many bytes as bits a code has; a change of code size
// starts a new group, dropping what is left of the one before.
constexpr unsigned LzwClear = 256;
constexpr unsigned LzwFirst = 257;
constexpr int LzwMinBits = 9;
constexpr int CrunchBits = 12;
constexpr int SquashBits = 13;

struct LzwTable {
  uint16_t Prefix[1 << SquashBits];
  uint8_t Suffix[1 << SquashBits];
  uint8_t Stack[(1 << SquashBits) + 1];
};

class GroupedCodes {
 public:
  explicit GroupedCodes(Input& in) : in_(in), bits_(in) {}
  bool Next(unsigned& code) {
    bits_.Fill(size_);
    if (bits_.Count() < size_) return false;
    code = bits_.Peek() & ((1u << size_) - 1);
    bits_.Drop(size_);
    group_ = (group_ + 1) & 7;
    return true;
  }
  int Size() const { return size_; }
  void Resize(int size) {
    if (group_ != 0) {
      // The group's bytes not yet taken: it is size_ bytes in all.
      int skip = (8 - group_) * size_ - bits_.Count();
      bits_.Drop(bits_.Count());
      for (; skip > 0; skip -= 8) in_.Byte();
      group_ = 0;
    }
    size_ = size;
  }

 private:
  Input& in_;
  LowBitsFirst bits_;
  int size_ = LzwMinBits;
  int group_ = 0;
};

template <typename Stage>
Flow DynamicLzw(Input& in, Stage& stage, int mostBits) {
  const unsigned limit = 1u << mostBits;
  auto t = std::make_unique<LzwTable>();
  for (unsigned c = 0; c < 256; ++c) t->Suffix[c] = static_cast<uint8_t>(c);
  GroupedCodes codes(in);
  unsigned code;
  if (!codes.Next(code)) return Flow::Ended;
  if (code >= 256) return Flow::Damaged;
  unsigned before = code;
  uint8_t first = static_cast<uint8_t>(code);
  if (!stage.Put(first)) return Flow::Halted;
  unsigned free = LzwFirst;
  for (;;) {
    if (codes.Size() < mostBits && free > (1u << codes.Size()) - 1) codes.Resize(codes.Size() + 1);
    if (!codes.Next(code)) return Flow::Ended;
    if (code == LzwClear) {
      codes.Resize(LzwMinBits);
      if (!codes.Next(code)) return Flow::Ended;
      if (code >= 256) return Flow::Damaged;
      before = code;
      first = static_cast<uint8_t>(code);
      free = LzwFirst;
      if (!stage.Put(first)) return Flow::Halted;
      continue;
    }
    const unsigned read = code;
    unsigned depth = 0;
    if (code >= free) {
      if (code > free) return Flow::Damaged;  // a string not yet made
      t->Stack[depth++] = first;
      code = before;
    }
    // A string's prefix always has a smaller code, so this ends.
    while (code >= 256) {
      t->Stack[depth++] = t->Suffix[code];
      code = t->Prefix[code];
    }
    first = static_cast<uint8_t>(code);
    t->Stack[depth++] = first;
    if (free < limit) {
      t->Prefix[free] = static_cast<uint16_t>(before);
      t->Suffix[free] = first;
      ++free;
    }
    while (depth > 0)
      if (!stage.Put(t->Stack[--depth])) return Flow::Halted;
    before = read;
  }
}

}  // namespace

std::string ArcMethodName(int method) {
  const char* word = "unknown";
  switch (method) {
    case 1:
    case 2: word = "stored"; break;
    case 3: word = "packed"; break;
    case 4: word = "squeezed"; break;
    case 5:
    case 6:
    case 7:
    case 8: word = "crunched"; break;
    case 9: word = "squashed"; break;
    case 10: word = "crushed"; break;
    case 11: word = "distilled"; break;
  }
  return std::string(word) + " (" + std::to_string(method) + ")";
}

Decoded DecodeArc(Input& in, Output& out, int method) {
  ToOutput to(out);
  Unpack<ToOutput> unpack(to);
  Flow flow;
  switch (method) {
    case 1:
    case 2: return Stored(in, out);
    case 3: flow = Packed(in, unpack); break;
    case 4: flow = Squeezed(in, unpack); break;
    case 5: flow = OldCrunched(in, to, false); break;
    case 6: flow = OldCrunched(in, unpack, false); break;
    case 7: flow = OldCrunched(in, unpack, true); break;
    case 8: {
      const int bits = in.Byte();
      if (bits < 0) {
        flow = Flow::Ended;
      } else {
        flow = bits == CrunchBits ? DynamicLzw(in, unpack, CrunchBits) : Flow::Damaged;
      }
      break;
    }
    case 9: flow = DynamicLzw(in, to, SquashBits); break;
    default: return Decoded::UnknownMethod;
  }
  return Conclude(flow, in, out, to);
}

}  // namespace qx::archives
