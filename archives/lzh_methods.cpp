#include "archives/lzh_methods.h"

#include <array>
#include <cstring>
#include <memory>

#include "archives/bit_readers.h"
#include "archives/lzh_static.h"

namespace qx::archives {
namespace {

// A window of Size bytes (a power of two) and where the next byte goes.
template <uint32_t Size>
struct Ring {
  static constexpr uint32_t Mask = Size - 1;
  uint8_t Bytes[Size];
  uint32_t At = 0;

  bool Literal(uint8_t b, Output& out) {
    Bytes[At] = b;
    At = (At + 1) & Mask;
    return out.Put(b);
  }
  // A match from from, byte by byte (it may overlap what it writes), cut
  // at the size the entry declares.
  bool Copy(uint32_t from, uint32_t length, Output& out) {
    if (length > out.Left()) length = static_cast<uint32_t>(out.Left());
    from &= Mask;
    while (length-- > 0) {
      const uint8_t b = Bytes[from];
      Bytes[At] = b;
      from = (from + 1) & Mask;
      At = (At + 1) & Mask;
      if (!out.Put(b)) return false;
    }
    return true;
  }
};

// -lh1-: the adaptive Huffman code of LHarc 1.x (Okumura and Yoshizaki's
// LZHUF): a tree kept in order of counts, updated after every symbol and
// rebuilt with halved counts when the root's count reaches 0x8000.
constexpr int Lh1Symbols = 314;  // 256 bytes, then lengths 3 to 60
constexpr int Lh1Nodes = 2 * Lh1Symbols - 1;
constexpr int Lh1Root = Lh1Nodes - 1;
constexpr uint32_t Lh1MaxCount = 0x8000;
constexpr int Lh1MinMatch = 3;

class AdaptiveCode {
 public:
  AdaptiveCode() {
    for (int i = 0; i < Lh1Symbols; ++i) {
      count_[i] = 1;
      child_[i] = i + Lh1Nodes;
      parent_[i + Lh1Nodes] = i;
    }
    for (int i = 0, j = Lh1Symbols; j <= Lh1Root; i += 2, ++j) {
      count_[j] = count_[i] + count_[i + 1];
      child_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    count_[Lh1Nodes] = 0xFFFF;  // stops the search for a place to move to
    parent_[Lh1Root] = 0;
  }

  int Decode(LzhBits& bits) {
    int c = child_[Lh1Root];
    while (c < Lh1Nodes) {
      if (bits.Count() == 0) bits.Fill();
      c = child_[c + static_cast<int>(bits.Get(1))];
    }
    c -= Lh1Nodes;
    Update(c);
    return c;
  }

 private:
  void Update(int symbol) {
    if (count_[Lh1Root] == Lh1MaxCount) Rebuild();
    int c = parent_[symbol + Lh1Nodes];
    do {
      const uint32_t k = ++count_[c];
      int l = c + 1;
      if (k > count_[l]) {
        // Swap c with the last node of a smaller count, keeping the order.
        while (k > count_[++l]) {
        }
        --l;
        count_[c] = count_[l];
        count_[l] = k;
        const int i = child_[c];
        parent_[i] = l;
        if (i < Lh1Nodes) parent_[i + 1] = l;
        const int j = child_[l];
        child_[l] = i;
        parent_[j] = c;
        if (j < Lh1Nodes) parent_[j + 1] = c;
        child_[c] = j;
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

  void Rebuild() {
    int j = 0;
    for (int i = 0; i < Lh1Nodes; ++i) {
      if (child_[i] >= Lh1Nodes) {
        count_[j] = (count_[i] + 1) / 2;
        child_[j] = child_[i];
        ++j;
      }
    }
    for (int i = 0, n = Lh1Symbols; n < Lh1Nodes; i += 2, ++n) {
      const uint32_t f = count_[i] + count_[i + 1];
      int k = n - 1;
      while (f < count_[k]) --k;
      ++k;
      std::memmove(&count_[k + 1], &count_[k], (n - k) * sizeof count_[0]);
      count_[k] = f;
      std::memmove(&child_[k + 1], &child_[k], (n - k) * sizeof child_[0]);
      child_[k] = i;
    }
    for (int i = 0; i < Lh1Nodes; ++i) {
      const int k = child_[i];
      parent_[k] = i;
      if (k < Lh1Nodes) parent_[k + 1] = i;
    }
  }

  uint32_t count_[Lh1Nodes + 1];
  int child_[Lh1Nodes];
  int parent_[Lh1Nodes + Lh1Symbols];
};

// The fixed code of a position's upper 6 bits, looked up by the next 8
// bits: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7, 16 of 8.
struct UpperCode {
  uint8_t Value[256];
  uint8_t Length[256];
};

constexpr UpperCode MakeUpperCode() {
  UpperCode t{};
  const int counts[] = {1, 3, 8, 12, 24, 16};
  int value = 0, code = 0;
  for (int n = 0; n < 6; ++n) {
    const int len = n + 3;
    for (int k = 0; k < counts[n]; ++k, ++value, ++code) {
      const int from = code << (8 - len), to = (code + 1) << (8 - len);
      for (int e = from; e < to; ++e) {
        t.Value[e] = static_cast<uint8_t>(value);
        t.Length[e] = static_cast<uint8_t>(len);
      }
    }
    code <<= 1;
  }
  return t;
}

constexpr UpperCode Lh1Upper = MakeUpperCode();

struct Lh1State {
  AdaptiveCode Code;
  Ring<4096> Window;
};

}  // namespace

Decoded DecodeLh1(Input& in, Output& out) {
  if (out.Left() == 0) return Decoded::Ok;
  auto state = std::make_unique<Lh1State>();
  Lh1State& s = *state;
  std::memset(s.Window.Bytes, ' ', sizeof s.Window.Bytes);
  LzhBits bits(in);
  while (out.Left() > 0) {
    bits.Fill();
    const int c = s.Code.Decode(bits);
    if (bits.Overrun()) return bits.Ended();
    if (c < 256) {
      if (!s.Window.Literal(static_cast<uint8_t>(c), out)) return Decoded::Stopped;
      continue;
    }
    bits.Fill();
    const uint32_t head = bits.Peek(8);
    bits.Skip(Lh1Upper.Length[head]);
    const uint32_t position = static_cast<uint32_t>(Lh1Upper.Value[head]) << 6 | bits.Get(6);
    if (bits.Overrun()) return bits.Ended();
    const uint32_t length = static_cast<uint32_t>(c - 256 + Lh1MinMatch);
    if (!s.Window.Copy(s.Window.At - position - 1, length, out)) return Decoded::Stopped;
  }
  return Decoded::Ok;
}

// LArc writes positions as places in its window, which starts filled with
// spaces and writing at 2048 - 17.
Decoded DecodeLzs(Input& in, Output& out) {
  if (out.Left() == 0) return Decoded::Ok;
  auto ring = std::make_unique<Ring<2048>>();
  std::memset(ring->Bytes, ' ', sizeof ring->Bytes);
  ring->At = 2048 - 17;
  LzhBits bits(in);
  while (out.Left() > 0) {
    bits.Fill();
    if (bits.Get(1)) {
      const uint8_t b = static_cast<uint8_t>(bits.Get(8));
      if (bits.Overrun()) return bits.Ended();
      if (!ring->Literal(b, out)) return Decoded::Stopped;
      continue;
    }
    const uint32_t position = bits.Get(11);
    const uint32_t length = bits.Get(4) + 2;
    if (bits.Overrun()) return bits.Ended();
    if (!ring->Copy(position, length, out)) return Decoded::Stopped;
  }
  return Decoded::Ok;
}

// LArc's -lz5- window starts with runs of every byte, the bytes up and
// down, zeros and spaces (so that early runs find a match), writing at
// 4096 - 18; positions are places in it.
Decoded DecodeLz5(Input& in, Output& out) {
  if (out.Left() == 0) return Decoded::Ok;
  auto ring = std::make_unique<Ring<4096>>();
  uint8_t* w = ring->Bytes;
  for (int i = 0; i < 256; ++i) std::memset(w + i * 13, i, 13);
  w += 256 * 13;
  for (int i = 0; i < 256; ++i) *w++ = static_cast<uint8_t>(i);
  for (int i = 0; i < 256; ++i) *w++ = static_cast<uint8_t>(255 - i);
  std::memset(w, 0, 128);
  w += 128;
  std::memset(w, ' ', static_cast<size_t>(ring->Bytes + 4096 - w));
  ring->At = 4096 - 18;
  unsigned flags = 0, flagsLeft = 0;
  while (out.Left() > 0) {
    if (flagsLeft == 0) {
      const int f = in.Byte();
      if (f < 0) return EndOf(in);
      flags = static_cast<unsigned>(f);
      flagsLeft = 8;
    }
    --flagsLeft;
    const bool literal = flags & 1;
    flags >>= 1;
    const int b = in.Byte();
    if (b < 0) return EndOf(in);
    if (literal) {
      if (!ring->Literal(static_cast<uint8_t>(b), out)) return Decoded::Stopped;
      continue;
    }
    const int b2 = in.Byte();
    if (b2 < 0) return EndOf(in);
    const uint32_t position = static_cast<uint32_t>(b) | static_cast<uint32_t>(b2 & 0xF0) << 4;
    const uint32_t length = static_cast<uint32_t>(b2 & 0x0F) + 3;
    if (!ring->Copy(position, length, out)) return Decoded::Stopped;
  }
  return Decoded::Ok;
}

}  // namespace qx::archives
