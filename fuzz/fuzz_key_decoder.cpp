// The key decoder fed arbitrary bytes in arbitrary pieces. It must yield only
// valid PC keys, never more keys than bytes, the same keys however the bytes
// are split (when no time passes), and exactly the bytes themselves when
// there is no escape and no UTF-8 in them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "hosts/terminal/key_decoder.h"
#include "platform/host.h"

namespace {

using namespace qx;

const std::set<int> ValidScans = [] {
  std::set<int> s;
  for (int c = 1; c <= 165; ++c) s.insert(c);
  return s;
}();

std::vector<int> Drain(KeyDecoder& d) {
  std::vector<int> keys;
  while (d.HasKey()) keys.push_back(d.PopKey());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto family = static_cast<TerminalFamily>(in.ConsumeIntegralInRange<int>(0, 2));
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
  std::vector<size_t> cuts;
  while (in.remaining_bytes() > 0 && cuts.size() < 64)
    cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, bytes.size()));

  KeyDecoder whole(family);
  whole.Feed(bytes.data(), bytes.size(), 0);
  whole.Expire(100000);
  const std::vector<int> expected = Drain(whole);

  KeyDecoder pieces(family);
  size_t at = 0;
  for (size_t cut : cuts) {
    if (cut < at) continue;
    pieces.Feed(bytes.data() + at, cut - at, 0);
    at = cut;
  }
  pieces.Feed(bytes.data() + at, bytes.size() - at, 0);
  pieces.Expire(100000);
  if (Drain(pieces) != expected) std::abort();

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
  return 0;
}
