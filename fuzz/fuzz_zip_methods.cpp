// ZIP's PKZIP 1.x decoders (shrunk, reduced, imploded) over arbitrary bytes.
// The first byte picks the method and the implode flags, the next two the
// declared size. Whatever the bytes, a decoder ends with a status and never
// hands on more bytes than the size it was given.
#include <cstdio>
#include <cstdlib>

#include "archives/explode.h"
#include "archives/stream.h"
#include "archives/unreduce.h"
#include "archives/unshrink.h"

namespace {

using qx::archives::Decoded;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_zip_methods: %s\n", what);
  std::abort();
}

// Counts what it is given; refuses past a budget, as a sink at its limit.
class CountingSink final : public qx::archives::Sink {
 public:
  explicit CountingSink(uint64_t budget) : budget_(budget) {}
  bool Write(const uint8_t*, size_t size) override {
    count_ += size;
    return count_ <= budget_;
  }
  uint64_t Count() const { return count_; }

 private:
  uint64_t budget_;
  uint64_t count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int method = 1 + (data[0] & 7) % 6;
  const bool bigWindow = data[0] & 0x10, literalTree = data[0] & 0x20;
  const uint64_t declared = static_cast<uint64_t>(data[1]) << 10 | static_cast<uint64_t>(data[2]) << 2;
  const uint64_t budget = data[0] & 0x80 ? declared / 2 : declared;
  qx::archives::MemoryBytes bytes(data + 3, size - 3);
  qx::archives::Input in(bytes, 0, size - 3);
  CountingSink sink(budget);
  qx::archives::Output out(sink, declared);
  Decoded d;
  if (method == 1)
    d = qx::archives::Unshrink(in, out);
  else if (method <= 5)
    d = qx::archives::Unreduce(in, out, method - 1);
  else
    d = qx::archives::Explode(in, out, bigWindow, literalTree);
  out.Flush();
  switch (d) {
    case Decoded::Ok:
      if (out.Left() != 0) Fail("Ok before the declared size");
      break;
    case Decoded::Stopped:
    case Decoded::Truncated:
    case Decoded::Damaged: break;
    default: Fail("a status no decoder gives");
  }
  if (out.Left() > declared) Fail("more bytes put than declared");
  if (sink.Count() > declared) Fail("more bytes handed on than declared");
  if (sink.Count() + out.Left() != declared && !out.Refused()) Fail("bytes put and bytes handed on differ");
  return 0;
}
