#include "archives/unreduce.h"

#include <cstdint>
#include <memory>

#include "archives/bit_readers.h"

namespace qx::archives {
namespace {

constexpr int Dle = 144;  // marks a copy; DLE then 0 is the byte 144 itself
constexpr int MaxFollowers = 32;
constexpr unsigned WindowSize = 4096;  // the farthest copy, at factor 4: 15 * 256 + 255 + 1

// The bits of an index into a follower set of n bytes: enough for n - 1, and
// one even for a set of one, whose index is always 0 (Info-ZIP's reader
// takes the bit too).
constexpr int IndexBits(int n) {
  int b = 1;
  while ((1 << b) < n) ++b;
  return b;
}

struct State {
  uint8_t Followers[256][MaxFollowers];
  uint8_t Count[256];
  // Zeros at first: a copy from before the start gives zeros, as PKWARE's
  // note on the method says.
  uint8_t Window[WindowSize];
};

}  // namespace

Decoded Unreduce(Input& in, Output& out, int factor) {
  if (factor < 1 || factor > 4) return Decoded::UnknownMethod;
  if (out.Left() == 0) return Decoded::Ok;
  auto state = std::make_unique<State>();
  State& s = *state;
  LsbBits bits(in);

  // The follower sets, the last byte's first.
  for (int j = 255; j >= 0; --j) {
    const int n = bits.Take(6);
    if (n > MaxFollowers) return Decoded::Damaged;
    s.Count[j] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) s.Followers[j][i] = static_cast<uint8_t>(bits.Take(8));
  }
  if (bits.Overrun()) return bits.Ended();

  // The bytes of the first stage, each told by the one before it. -1: an
  // index past its set.
  int last = 0;
  const auto next = [&]() -> int {
    const int n = s.Count[last];
    int c;
    if (n == 0 || bits.Take(1)) {
      c = bits.Take(8);
    } else {
      const int i = bits.Take(IndexBits(n));
      if (i >= n) return -1;
      c = s.Followers[last][i];
    }
    last = c;
    return c;
  };

  const int lengthMask = 0xFF >> factor;
  const int distanceShift = 8 - factor;
  unsigned at = 0;  // bytes written, modulo the window
  const auto put = [&](uint8_t b) {
    s.Window[at++ % WindowSize] = b;
    return out.Put(b);
  };
  for (;;) {
    const int c = next();
    if (c < 0) return Decoded::Damaged;
    if (c != Dle) {
      if (bits.Overrun()) return bits.Ended();
      if (!put(static_cast<uint8_t>(c))) return Decoded::Stopped;
      if (out.Left() == 0) return Decoded::Ok;
      continue;
    }
    const int v = next();
    if (v < 0) return Decoded::Damaged;
    if (v == 0) {
      if (bits.Overrun()) return bits.Ended();
      if (!put(Dle)) return Decoded::Stopped;
      if (out.Left() == 0) return Decoded::Ok;
      continue;
    }
    int length = v & lengthMask;
    if (length == lengthMask) {
      const int more = next();
      if (more < 0) return Decoded::Damaged;
      length += more;
    }
    const int low = next();
    if (low < 0) return Decoded::Damaged;
    if (bits.Overrun()) return bits.Ended();
    const unsigned distance = ((static_cast<unsigned>(v) >> distanceShift) << 8) + static_cast<unsigned>(low) + 1;
    uint64_t n = static_cast<uint64_t>(length) + 3;
    if (n > out.Left()) n = out.Left();
    unsigned from = at + WindowSize - distance;
    for (; n > 0; --n)
      if (!put(s.Window[from++ % WindowSize])) return Decoded::Stopped;
    if (out.Left() == 0) return Decoded::Ok;
  }
}

}  // namespace qx::archives
