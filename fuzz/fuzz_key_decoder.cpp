// The key decoder fed arbitrary bytes in arbitrary pieces. It must yield only
// valid PC keys, never more keys than bytes, the same keys however the bytes
// are split (when no time passes), and exactly the bytes themselves when
// there is no escape and no byte above 127 in them. Nothing is decoded from
// inside a string or a paste: wrapped in one, any bytes give no key and leave
// the decoder as it was. With the PC's buffer of 15 keys, the buffer never
// holds more, it holds the first keys that came, and it counts every key it
// refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "hosts/terminal/key_decoder.h"
#include "platform/host.h"
#include "platform/keyboard.h"

namespace {

using namespace qx;

constexpr size_t Buffer = Keyboard::BufferKeys;

const std::set<int> ValidScans = [] {
  std::set<int> s;
  for (int c = 1; c <= 165; ++c) s.insert(c);
  return s;
}();

void Drain(Keyboard& k, std::vector<int>& into) {
  while (k.KeyWaiting()) into.push_back(k.TakeKey());
}

// Every key the bytes make: fed one at a time (no byte makes more than two
// keys when no time passes), the buffer emptied after each.
std::vector<int> DecodeWhole(TerminalFamily family, const std::vector<uint8_t>& bytes) {
  Keyboard k;
  KeyDecoder d(k, family);
  std::vector<int> keys;
  for (uint8_t b : bytes) {
    d.Feed(&b, 1, 0);
    if (k.KeysRefused != 0) std::abort();
    Drain(k, keys);
  }
  d.Expire(100000);
  Drain(k, keys);
  return keys;
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto family = static_cast<TerminalFamily>(in.ConsumeIntegralInRange<int>(0, 2));
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
  const std::vector<uint8_t> inside = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 256));
  std::vector<size_t> cuts;
  while (in.remaining_bytes() > 0 && cuts.size() < 64)
    cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, bytes.size()));

  const std::vector<int> expected = DecodeWhole(family, bytes);

  // In pieces: into a buffer emptied after each piece, and into one never
  // emptied. The first keeps, of each piece, the first keys it made, and
  // refuses the rest: those are the next keys of the whole, in order.
  Keyboard emptied, full;
  KeyDecoder pieces(emptied, family), buffer(full, family);
  size_t at = 0, seen = 0;
  auto check = [&] {
    std::vector<int> kept;
    Drain(emptied, kept);
    const size_t refused = emptied.KeysRefused;
    emptied.TakeBell();
    if (refused > 0 && kept.size() != Buffer) std::abort();
    if (seen + kept.size() + refused > expected.size()) std::abort();
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i] != expected[seen + i]) std::abort();
    seen += kept.size() + refused;
  };
  auto feed = [&](size_t to) {
    pieces.Feed(bytes.data() + at, to - at, 0);
    buffer.Feed(bytes.data() + at, to - at, 0);
    if (full.KeyCount() > Buffer) std::abort();
    check();
    at = to;
  };
  for (size_t cut : cuts)
    if (cut >= at) feed(cut);
  feed(bytes.size());
  pieces.Expire(100000);
  buffer.Expire(100000);
  check();
  if (seen != expected.size()) std::abort();
  const size_t kept = std::min(expected.size(), Buffer);
  if (full.KeysRefused != expected.size() - kept) std::abort();
  if (full.BellDue() != (expected.size() > kept)) std::abort();
  std::vector<int> first;
  Drain(full, first);
  if (first != std::vector<int>(expected.begin(), expected.begin() + static_cast<long>(kept))) std::abort();

  if (expected.size() > bytes.size()) std::abort();
  for (int key : expected) {
    if (key < 0 || key >= ExtendedKey + 256) std::abort();
    if (IsExtended(key) && !ValidScans.count(key - ExtendedKey)) std::abort();
  }
  bool plain = true;
  for (uint8_t b : bytes) plain = plain && b != 0x1B && b < 0x80;
  if (plain) {
    if (expected.size() != bytes.size()) std::abort();
    for (size_t i = 0; i < bytes.size(); ++i) {
      const int want = bytes[i] == 0x7F ? 8 : bytes[i] == 0 ? Extended(3) : bytes[i];
      if (expected[i] != want) std::abort();
    }
  }

  // Plain keys, then a string or a paste holding any bytes but its ends, then
  // the fuzzed bytes: the keys before it and the bytes' own keys, nothing between.
  std::vector<uint8_t> body;
  for (uint8_t b : inside)
    if (b != 0x1B && b != 0x07) body.push_back(b);
  const std::vector<uint8_t> before = Bytes("ab");
  for (int wrap = 0; wrap < 3; ++wrap) {
    std::vector<uint8_t> all = before;
    const std::vector<uint8_t> open = Bytes(wrap == 0 ? "\x1b]" : wrap == 1 ? "\x1bP" : "\x1b[200~");
    const std::vector<uint8_t> close = Bytes(wrap == 0 ? "\x07" : wrap == 1 ? "\x1b\\" : "\x1b[201~");
    all.insert(all.end(), open.begin(), open.end());
    all.insert(all.end(), body.begin(), body.end());
    all.insert(all.end(), close.begin(), close.end());
    all.insert(all.end(), bytes.begin(), bytes.end());
    std::vector<int> want{'a', 'b'};
    want.insert(want.end(), expected.begin(), expected.end());
    if (DecodeWhole(family, all) != want) std::abort();
  }
  return 0;
}
