// The LZH decoders and reader over arbitrary bytes. The first byte picks
// what runs: the reader over the rest, or one decoder over the bytes after
// a declared size of two more. Whatever the bytes, each ends with a status
// and never hands out more than the size declared, and the reader's chain
// of headers ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archives/lzh_methods.h"
#include "archives/lzh_reader.h"
#include "archives/lzh_static.h"

namespace {

using namespace qx::archives;

constexpr uint64_t Budget = 1 << 20;  // what a sink takes before it refuses
constexpr size_t SmallestHeader = 22;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_lzh: %s\n", what);
  std::abort();
}

class CountingSink final : public Sink {
 public:
  bool Write(const uint8_t*, size_t size) override {
    Taken += size;
    return Taken <= Budget;
  }
  uint64_t Taken = 0;
};

bool IsStatus(Decoded d) { return d >= Decoded::Ok && d <= Decoded::ReadError; }

void RunDecoder(unsigned which, const uint8_t* data, size_t size) {
  if (size < 2) return;
  const uint64_t declared = static_cast<uint64_t>(data[0] | data[1] << 8) * 16;
  MemoryBytes bytes(data + 2, size - 2);
  Input in(bytes, 0, size - 2);
  CountingSink sink;
  Output out(sink, declared);
  static constexpr LzhStaticShape Arj{26624, 17, 5};
  Decoded d;
  switch (which % 8) {
    case 0: d = DecodeLh1(in, out); break;
    case 1: d = DecodeLzs(in, out); break;
    case 2: d = DecodeLz5(in, out); break;
    case 3: d = DecodeLzhStatic(in, out, Lh4); break;
    case 4: d = DecodeLzhStatic(in, out, Lh5); break;
    case 5: d = DecodeLzhStatic(in, out, Lh6); break;
    case 6: d = DecodeLzhStatic(in, out, Lh7); break;
    default: d = DecodeLzhStatic(in, out, Arj); break;
  }
  if (!IsStatus(d)) Fail("a decoder ended with no status");
  if (d != Decoded::Stopped && !out.Flush()) d = Decoded::Stopped;
  if (sink.Taken > declared) Fail("a decoder wrote more than the declared size");
  if (d == Decoded::Ok && sink.Taken != declared) Fail("a decoder ended Ok short of the declared size");
}

void RunReader(const uint8_t* data, size_t size) {
  MemoryBytes bytes(data, size);
  (void)LooksLikeLzh(bytes);
  auto reader = OpenLzh(bytes);
  Entry e;
  for (size_t entries = 0;; ++entries) {
    const ArchiveReader::Step step = reader->Next(&e);
    if (step != ArchiveReader::Step::Entry) break;
    if (entries > size / SmallestHeader) Fail("the chain of headers does not end");
    if (entries % 2 == 1) continue;  // skipped entries need no Extract
    CountingSink sink;
    const Decoded d = reader->Extract(sink);
    if (!IsStatus(d)) Fail("an extract ended with no status");
    if (sink.Taken > e.Size) Fail("an extract wrote more than the entry's size");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] < 0x40)
    RunReader(data + 1, size - 1);
  else
    RunDecoder(data[0], data + 1, size - 1);
  return 0;
}
