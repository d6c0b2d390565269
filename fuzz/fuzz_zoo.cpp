// The ZOO reader and its LZW decoder over arbitrary bytes. The first byte
// picks what runs: the reader over the rest, or the decoder over the bytes
// after a declared size of two more. Whatever the bytes, each ends with a
// status and never hands out more than the size declared, and the chain of
// entries ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archives/zoo_lzw.h"
#include "archives/zoo_reader.h"

namespace {

using namespace qx::archives;

constexpr uint64_t Budget = 1 << 20;  // what a sink takes before it refuses
constexpr size_t TagSize = 4;         // entries' tags cannot overlap

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_zoo: %s\n", what);
  std::abort();
}

class CountingSink final : public Sink {
 public:
  bool Write(const uint8_t*, size_t size) override {
    taken += size;
    return taken <= Budget;
  }
  uint64_t taken = 0;
};

bool IsStatus(Decoded d) { return d >= Decoded::Ok && d <= Decoded::ReadError; }

void RunDecoder(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const uint64_t declared = static_cast<uint64_t>(data[0] | data[1] << 8) * 16;
  MemoryBytes bytes(data + 2, size - 2);
  Input in(bytes, 0, size - 2);
  CountingSink sink;
  Output out(sink, declared);
  Decoded d = DecodeZooLzw(in, out);
  if (!IsStatus(d)) Fail("the decoder ended with no status");
  if (d != Decoded::Stopped && !out.Flush()) d = Decoded::Stopped;
  if (sink.taken > declared) Fail("the decoder wrote more than the declared size");
  if (d == Decoded::Ok && sink.taken != declared) Fail("the decoder ended Ok short of the declared size");
}

void RunReader(const uint8_t* data, size_t size) {
  MemoryBytes bytes(data, size);
  (void)LooksLikeZoo(bytes);
  auto reader = OpenZoo(bytes);
  Entry e;
  for (size_t entries = 0;; ++entries) {
    const ArchiveReader::Step step = reader->Next(&e);
    if (step != ArchiveReader::Step::Entry) break;
    if (entries > size / TagSize) Fail("the chain of entries does not end");
    if (entries % 2 == 1) continue;  // skipped entries need no Extract
    CountingSink sink;
    const Decoded d = reader->Extract(sink);
    if (!IsStatus(d)) Fail("an extract ended with no status");
    if (sink.taken > e.Size) Fail("an extract wrote more than the entry's size");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] < 0x80)
    RunReader(data + 1, size - 1);
  else
    RunDecoder(data + 1, size - 1);
  return 0;
}
