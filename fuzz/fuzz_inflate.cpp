// Inflate over any bytes. The first byte chooses deflate or Deflate64, how
// far the next two are shifted to give the declared size, and whether the
// sink refuses past a limit; the rest is the stream. Whatever it is, the
// decode ends with one of its statuses and never hands out more bytes than
// declared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archives/inflate.h"
#include "archives/stream.h"

namespace {

using qx::archives::Decoded;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_inflate: %s\n", what);
  std::abort();
}

class CountingSink final : public qx::archives::Sink {
 public:
  explicit CountingSink(uint64_t limit) : limit_(limit) {}
  bool Write(const uint8_t*, size_t size) override {
    if (size > limit_ - Count) return false;
    Count += size;
    return true;
  }
  uint64_t Count = 0;

 private:
  uint64_t limit_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool deflate64 = data[0] & 1;
  const uint64_t declared = static_cast<uint64_t>(data[1] | data[2] << 8) << (data[0] >> 1 & 7);
  const uint64_t limit = data[0] & 0x80 ? 64 * 1024 : UINT64_MAX;
  qx::archives::MemoryBytes bytes(data + 3, size - 3);
  qx::archives::Input in(bytes, 0, size - 3);
  CountingSink sink(limit);
  qx::archives::Output out(sink, declared);
  const Decoded d = qx::archives::Inflate(in, out, deflate64);
  const bool flushed = out.Flush();
  switch (d) {
    case Decoded::Ok:
    case Decoded::Stopped:
    case Decoded::Truncated:
    case Decoded::Damaged:
    case Decoded::BadSize: break;
    default: Fail("a status Inflate does not give");
  }
  if (out.Left() > declared) Fail("more bytes put than declared");
  if (sink.Count > declared) Fail("more bytes written than declared");
  if (d == Decoded::Ok && flushed && sink.Count != declared - out.Left()) Fail("bytes put but not written");
  if (d == Decoded::Stopped && limit == UINT64_MAX) Fail("stopped with a sink that takes everything");
  return 0;
}
