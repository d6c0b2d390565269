#include "archives/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace qx::archives {
namespace {

constexpr size_t WindowSize = 64 * 1024;  // the farthest distance back (Deflate64's; deflate's is half)
constexpr size_t SpanSize = 64 * 1024;    // decoded between two slides of the window
constexpr size_t BufferSize = WindowSize + SpanSize;
constexpr size_t CopySlack = 16;       // a copy by chunks may write this far past a match's end
constexpr size_t MaxShortMatch = 258;  // deflate's longest; Deflate64's longer ones are copied in pieces
constexpr size_t InputSize = 16 * 1024;

constexpr int MaxCodeLength = 15;
constexpr int LiteralSymbols = 288;  // of the fixed code; a dynamic one has at most 286
constexpr int DistanceSymbols = 32;
constexpr int LengthCodeSymbols = 19;
constexpr int LiteralRootBits = 10;
constexpr int DistanceRootBits = 8;
constexpr int LengthCodeRootBits = 7;  // the code lengths' own code is at most 7 bits long: no sub-tables

// A table entry: bits 0-7 the code's length (of a link, its sub-table's
// index bits), bits 8-15 what it means, bits 16-31 a value. Meanings 0 to
// 16 are a length or distance base (the value) with that many extra bits.
constexpr uint32_t LiteralOp = 32;
constexpr uint32_t EndOp = 33;
constexpr uint32_t LinkOp = 64;
constexpr uint32_t InvalidOp = 128;
constexpr uint32_t Invalid = InvalidOp << 8 | 1;  // a slot no code reaches: at least one bit is wrong

constexpr uint32_t Meaning(uint32_t op, uint32_t value) { return value << 16 | op << 8; }

// The root, then at most one sub-table per symbol longer than the root,
// each of at most 2^(15 - root) entries.
constexpr size_t TableSize(int symbols, int rootBits) {
  return (size_t{1} << rootBits) + symbols * (size_t{1} << (MaxCodeLength - rootBits));
}

struct Meanings {
  uint32_t Literal[LiteralSymbols];
  uint32_t Distance[DistanceSymbols];
};

constexpr Meanings MakeMeanings(bool deflate64) {
  // clang-format off
  constexpr uint16_t LengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                       35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  constexpr uint16_t DistanceBase[32] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                                         257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                                         8193, 12289, 16385, 24577, 32769, 49153};
  // clang-format on
  Meanings m{};
  for (int s = 0; s < 256; ++s) m.Literal[s] = Meaning(LiteralOp, s);
  m.Literal[256] = Meaning(EndOp, 0);
  for (int s = 257; s < 286; ++s) m.Literal[s] = Meaning(LengthExtra[s - 257], LengthBase[s - 257]);
  if (deflate64) m.Literal[285] = Meaning(16, 3);
  m.Literal[286] = m.Literal[287] = Meaning(InvalidOp, 0);
  for (int d = 0; d < DistanceSymbols; ++d) {
    const uint32_t extra = d < 4 ? 0 : d / 2 - 1;
    m.Distance[d] = d < 30 || deflate64 ? Meaning(extra, DistanceBase[d]) : Meaning(InvalidOp, 0);
  }
  return m;
}

constexpr Meanings DeflateMeanings = MakeMeanings(false);
constexpr Meanings Deflate64Meanings = MakeMeanings(true);

constexpr auto LengthCodeMeanings = [] {
  std::array<uint32_t, LengthCodeSymbols> m{};
  for (int s = 0; s < LengthCodeSymbols; ++s) m[s] = Meaning(LiteralOp, s);
  return m;
}();

uint32_t Reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i, code >>= 1) r = r << 1 | (code & 1);
  return r;
}

// Fills table for the canonical code of lengths (0: the symbol is unused):
// the root indexed by rootBits low bits of the stream, sub-tables after it
// for the longer codes. False for a code that is over-subscribed, or
// incomplete unless sparse is allowed and it has no code or one of one bit.
bool BuildTable(const uint8_t* lengths, int symbols, const uint32_t* meanings, int rootBits, uint32_t* table,
                size_t capacity, bool sparseAllowed) {
  int count[MaxCodeLength + 1] = {};
  for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
  count[0] = 0;
  int left = 1;
  int used = 0;
  for (int len = 1; len <= MaxCodeLength; ++len) {
    left = 2 * left - count[len];
    if (left < 0) return false;
    used += count[len];
  }
  if (left > 0 && !(sparseAllowed && (used == 0 || (used == 1 && count[1] == 1)))) return false;

  // The symbols in canonical order: by length, then by value.
  int offset[MaxCodeLength + 2] = {};
  for (int len = 1; len <= MaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
  uint16_t sorted[LiteralSymbols];
  for (int s = 0; s < symbols; ++s)
    if (lengths[s]) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);

  const size_t rootSize = size_t{1} << rootBits;
  std::fill(table, table + rootSize, Invalid);
  size_t next = rootSize;  // where the next sub-table starts
  size_t subPrefix = rootSize, subStart = 0;
  int subBits = 0;
  uint32_t code = 0;
  int codeLength = used ? lengths[sorted[0]] : 0;
  for (int i = 0; i < used; ++i) {
    const int s = sorted[i];
    const int len = lengths[s];
    code <<= len - codeLength;
    codeLength = len;
    // The stream holds a code's first bit lowest: index by the reversed code.
    const uint32_t reversed = Reversed(code, len);
    const uint32_t entry = meanings[s] | static_cast<uint32_t>(len);
    if (len <= rootBits) {
      for (size_t at = reversed; at < rootSize; at += size_t{1} << len) table[at] = entry;
    } else {
      const size_t prefix = reversed & (rootSize - 1);
      if (prefix != subPrefix) {
        // As many index bits as this prefix's codes need: those still to
        // place, of the lengths from here, fill it.
        subBits = len - rootBits;
        int free = 1 << subBits;
        while (subBits + rootBits < MaxCodeLength) {
          free -= count[subBits + rootBits];
          if (free <= 0) break;
          ++subBits;
          free <<= 1;
        }
        const size_t size = size_t{1} << subBits;
        if (next + size > capacity) return false;
        std::fill(table + next, table + next + size, Invalid);
        table[prefix] = Meaning(LinkOp, static_cast<uint32_t>(next)) | static_cast<uint32_t>(subBits);
        subPrefix = prefix;
        subStart = next;
        next += size;
      }
      for (size_t at = reversed >> rootBits; at < (size_t{1} << subBits); at += size_t{1} << (len - rootBits))
        table[subStart + at] = entry;
    }
    --count[len];
    ++code;
  }
  return true;
}

uint64_t Load64(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  } else {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
    return w;
  }
}

// A match of distance back from o: byte by byte where the copy overlaps
// itself closely, else by chunks (which may write CopySlack past the end).
inline void Copy(uint8_t* o, size_t distance, size_t length) {
  const uint8_t* from = o - distance;
  uint8_t* const end = o + length;
  if (distance >= 16) {
    do {
      std::memcpy(o, from, 16);
      o += 16;
      from += 16;
    } while (o < end);
  } else if (distance >= 8) {
    do {
      std::memcpy(o, from, 8);
      o += 8;
      from += 8;
    } while (o < end);
  } else if (distance == 1) {
    std::memset(o, *from, length);
  } else {
    do *o++ = *from++;
    while (o < end);
  }
}

class Inflater {
 public:
  Inflater(Input& in, Output& out, bool deflate64)
      : in_(in), out_(out), meanings_(deflate64 ? Deflate64Meanings : DeflateMeanings), deflate64_(deflate64) {
    limit_ = out.Left();
  }
  Decoded Run();

 private:
  bool FillInput();
  // Fills the bit buffer to at least n bits if the input has them.
  bool Need(int n);
  uint32_t Take(int n) {
    const uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    bitCount_ -= n;
    return v;
  }
  // The next symbol of a root-only table; -1 when the input ends first, -2 for no code.
  int Symbol(const uint32_t* table, int rootBits);
  Decoded Stored();
  Decoded Fixed();
  Decoded Dynamic();
  Decoded Codes();
  Decoded LongCopy(size_t distance, size_t length);
  // Hands the decoded span to out and keeps the window at the buffer's front.
  bool Slide();
  Decoded Finish(Decoded d);

  Input& in_;
  Output& out_;
  const Meanings& meanings_;
  bool deflate64_;
  bool fixedBuilt_ = false;  // the tables hold the fixed code
  uint64_t limit_;           // bytes out takes
  uint64_t slid_ = 0;        // bytes slid out of the buffer's front
  size_t pos_ = 0;           // where the next byte goes in buffer_
  size_t flushed_ = 0;       // bytes of buffer_ handed to out
  uint64_t bits_ = 0;        // above bitCount_ it may hold the next bytes of input_, never anything else
  int bitCount_ = 0;
  size_t inAt_ = 0, inEnd_ = 0;
  uint8_t input_[InputSize];
  uint32_t literals_[TableSize(LiteralSymbols, LiteralRootBits)];
  uint32_t distances_[TableSize(DistanceSymbols, DistanceRootBits)];
  uint8_t buffer_[BufferSize + CopySlack];
};

bool Inflater::FillInput() {
  const size_t rest = inEnd_ - inAt_;
  std::memmove(input_, input_ + inAt_, rest);
  inAt_ = 0;
  const size_t got = in_.Read(input_ + rest, InputSize - rest);
  inEnd_ = rest + got;
  return got > 0;
}

bool Inflater::Need(int n) {
  while (bitCount_ < n) {
    if (inAt_ == inEnd_ && !FillInput()) return false;
    bits_ |= uint64_t{input_[inAt_++]} << bitCount_;
    bitCount_ += 8;
  }
  return true;
}

int Inflater::Symbol(const uint32_t* table, int rootBits) {
  Need(rootBits);
  const uint32_t e = table[bits_ & ((uint32_t{1} << rootBits) - 1)];
  const int n = static_cast<int>(e & 0xFF);
  if (n > bitCount_) return -1;
  if ((e >> 8 & 0xFF) != LiteralOp) return -2;
  Take(n);
  return static_cast<int>(e >> 16);
}

Decoded Inflater::Run() {
  for (;;) {
    if (!Need(3)) return Finish(Decoded::Truncated);
    const uint32_t header = Take(3);
    Decoded d = Decoded::Damaged;
    switch (header >> 1) {
      case 0: d = Stored(); break;
      case 1: d = Fixed(); break;
      case 2: d = Dynamic(); break;
    }
    if (d == Decoded::Ok) d = header >> 1 ? Codes() : d;
    if (d != Decoded::Ok || header & 1) return Finish(d);
  }
}

Decoded Inflater::Finish(Decoded d) {
  if (d == Decoded::Stopped) return d;
  const bool taken = out_.Put(buffer_ + flushed_, pos_ - flushed_);
  flushed_ = pos_;
  return d == Decoded::Ok && !taken ? Decoded::Stopped : d;
}

bool Inflater::Slide() {
  if (!out_.Put(buffer_ + flushed_, pos_ - flushed_)) return false;
  std::memmove(buffer_, buffer_ + pos_ - WindowSize, WindowSize);
  slid_ += pos_ - WindowSize;
  pos_ = flushed_ = WindowSize;
  return true;
}

Decoded Inflater::Stored() {
  Take(bitCount_ & 7);
  if (!Need(32)) return Decoded::Truncated;
  size_t length = Take(16);
  if (length != (~Take(16) & 0xFFFF)) return Decoded::Damaged;
  if (length > limit_ - slid_ - pos_) return Decoded::BadSize;
  // Whole bytes still in the bit buffer come first.
  while (length > 0 && bitCount_ >= 8) {
    if (pos_ >= BufferSize && !Slide()) return Decoded::Stopped;
    buffer_[pos_++] = static_cast<uint8_t>(Take(8));
    --length;
  }
  if (length == 0) return Decoded::Ok;
  bits_ = 0;  // what it held past bitCount_ is read from input_ here
  while (length > 0) {
    if (inAt_ == inEnd_ && !FillInput()) return Decoded::Truncated;
    if (pos_ >= BufferSize && !Slide()) return Decoded::Stopped;
    const size_t n = std::min({length, inEnd_ - inAt_, BufferSize - pos_});
    std::memcpy(buffer_ + pos_, input_ + inAt_, n);
    pos_ += n;
    inAt_ += n;
    length -= n;
  }
  return Decoded::Ok;
}

Decoded Inflater::Fixed() {
  if (fixedBuilt_) return Decoded::Ok;
  uint8_t lengths[LiteralSymbols];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + 288, 8);
  BuildTable(lengths, LiteralSymbols, meanings_.Literal, LiteralRootBits, literals_, std::size(literals_), false);
  std::fill(lengths, lengths + DistanceSymbols, 5);
  BuildTable(lengths, DistanceSymbols, meanings_.Distance, DistanceRootBits, distances_, std::size(distances_), false);
  fixedBuilt_ = true;
  return Decoded::Ok;
}

Decoded Inflater::Dynamic() {
  fixedBuilt_ = false;
  if (!Need(14)) return Decoded::Truncated;
  const int literalCount = static_cast<int>(Take(5)) + 257;
  const int distanceCount = static_cast<int>(Take(5)) + 1;
  const int lengthCodeCount = static_cast<int>(Take(4)) + 4;
  if (literalCount > 286 || (!deflate64_ && distanceCount > 30)) return Decoded::Damaged;

  static constexpr uint8_t Order[LengthCodeSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
  uint8_t codeLengths[LengthCodeSymbols] = {};
  for (int i = 0; i < lengthCodeCount; ++i) {
    if (!Need(3)) return Decoded::Truncated;
    codeLengths[Order[i]] = static_cast<uint8_t>(Take(3));
  }
  uint32_t codeTable[1 << LengthCodeRootBits];
  if (!BuildTable(codeLengths, LengthCodeSymbols, LengthCodeMeanings.data(), LengthCodeRootBits, codeTable,
                  std::size(codeTable), false))
    return Decoded::Damaged;

  uint8_t lengths[286 + 32] = {};
  const int total = literalCount + distanceCount;
  for (int i = 0; i < total;) {
    const int s = Symbol(codeTable, LengthCodeRootBits);
    if (s < 0) return s == -1 ? Decoded::Truncated : Decoded::Damaged;
    if (s < 16) {
      lengths[i++] = static_cast<uint8_t>(s);
      continue;
    }
    // 16 repeats the last length 3-6 times, 17 and 18 give 3-10 and 11-138 zeros.
    static constexpr int ExtraBits[3] = {2, 3, 7};
    static constexpr int Base[3] = {3, 3, 11};
    if (!Need(ExtraBits[s - 16])) return Decoded::Truncated;
    const int repeat = Base[s - 16] + static_cast<int>(Take(ExtraBits[s - 16]));
    if ((s == 16 && i == 0) || repeat > total - i) return Decoded::Damaged;
    const uint8_t value = s == 16 ? lengths[i - 1] : 0;
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) return Decoded::Damaged;  // a block with no end
  if (!BuildTable(lengths, literalCount, meanings_.Literal, LiteralRootBits, literals_, std::size(literals_), false) ||
      !BuildTable(lengths + literalCount, distanceCount, meanings_.Distance, DistanceRootBits, distances_,
                  std::size(distances_), true))
    return Decoded::Damaged;
  return Decoded::Ok;
}

Decoded Inflater::LongCopy(size_t distance, size_t length) {
  while (length > 0) {
    if (pos_ >= BufferSize - MaxShortMatch && !Slide()) return Decoded::Stopped;
    const size_t n = std::min(length, BufferSize - pos_);
    Copy(buffer_ + pos_, distance, n);
    pos_ += n;
    length -= n;
  }
  return Decoded::Ok;
}

// The hot loop: its state is kept in locals (the buffer's stores could
// otherwise alias the members) and written back whenever it leaves.
Decoded Inflater::Codes() {
  constexpr uint64_t LiteralMask = (1u << LiteralRootBits) - 1;
  constexpr uint64_t DistanceMask = (1u << DistanceRootBits) - 1;
  const uint32_t* const literals = literals_;
  const uint32_t* const distances = distances_;
  uint8_t* const start = buffer_;
  const uint8_t* const slideAt = buffer_ + BufferSize - MaxShortMatch;
  uint64_t bits = bits_;
  int count = bitCount_;
  const uint8_t* in = input_ + inAt_;
  const uint8_t* inEnd = input_ + inEnd_;
  uint8_t* o = buffer_ + pos_;
  uint64_t limitAt = limit_ - slid_;  // the index in buffer_ at which out takes no more

  const auto save = [&] {
    bits_ = bits;
    bitCount_ = count;
    inAt_ = static_cast<size_t>(in - input_);
    pos_ = static_cast<size_t>(o - start);
  };
  const auto load = [&] {
    bits = bits_;
    count = bitCount_;
    in = input_ + inAt_;
    inEnd = input_ + inEnd_;
    o = buffer_ + pos_;
    limitAt = limit_ - slid_;
  };
  // At least 56 bits unless the input ends: enough for a length code and
  // its extra bits (15 + 16), or a distance code and its (15 + 14).
  const auto refill = [&] {
    if (inEnd - in >= 8) {
      bits |= Load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
    } else {
      save();
      Need(56);
      load();
    }
  };
  const auto fail = [&](Decoded d) {
    save();
    return d;
  };

  for (;;) {
    if (o >= slideAt) {
      save();
      if (!Slide()) return Decoded::Stopped;
      load();
    }
    refill();
    uint32_t e = literals[bits & LiteralMask];
    if (e & LinkOp << 8) e = literals[(e >> 16) + ((bits >> LiteralRootBits) & ((1u << (e & 0xFF)) - 1))];
    int n = static_cast<int>(e & 0xFF);
    if (n > count) return fail(Decoded::Truncated);
    bits >>= n;
    count -= n;
    uint32_t op = e >> 8 & 0xFF;
    if (op == LiteralOp) {
      if (static_cast<uint64_t>(o - start) >= limitAt) return fail(Decoded::BadSize);
      *o++ = static_cast<uint8_t>(e >> 16);
      continue;
    }
    if (op > 16) return fail(op == EndOp ? Decoded::Ok : Decoded::Damaged);
    if (static_cast<int>(op) > count) return fail(Decoded::Truncated);
    const size_t length = (e >> 16) + static_cast<size_t>(bits & ((1u << op) - 1));
    bits >>= op;
    count -= static_cast<int>(op);

    refill();
    e = distances[bits & DistanceMask];
    if (e & LinkOp << 8) e = distances[(e >> 16) + ((bits >> DistanceRootBits) & ((1u << (e & 0xFF)) - 1))];
    n = static_cast<int>(e & 0xFF);
    if (n > count) return fail(Decoded::Truncated);
    bits >>= n;
    count -= n;
    op = e >> 8 & 0xFF;
    if (op > 16) return fail(Decoded::Damaged);
    if (static_cast<int>(op) > count) return fail(Decoded::Truncated);
    const size_t distance = (e >> 16) + static_cast<size_t>(bits & ((1u << op) - 1));
    bits >>= op;
    count -= static_cast<int>(op);

    // Once the window has slid, a full window always lies behind o.
    if (distance > static_cast<size_t>(o - start)) return fail(Decoded::Damaged);
    if (length > limitAt - static_cast<uint64_t>(o - start)) return fail(Decoded::BadSize);
    if (length <= MaxShortMatch) {
      Copy(o, distance, length);
      o += length;
    } else {
      save();
      if (LongCopy(distance, length) != Decoded::Ok) return Decoded::Stopped;
      load();
    }
  }
}

}  // namespace

Decoded Inflate(Input& in, Output& out, bool deflate64) {
  // Some 190K of window and tables: kept off the stack, which is small in the page.
  auto inflater = std::make_unique<Inflater>(in, out, deflate64);
  return inflater->Run();
}

}  // namespace qx::archives
