// ZIP's PKZIP 1.x decoders (shrunk, reduced, imploded) over arbitrary bytes.
// The first byte picks the method and the implode flags, the next two the
// declared size. Whatever the bytes, a decoder ends with a status and never
// hands on more bytes than the size it was given.
#include "archives/explode.h"
#include "archives/stream.h"
#include "archives/unreduce.h"
#include "archives/unshrink.h"
#include "fuzz_archives.h"

using namespace qx::archives;
using namespace qx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int method = 1 + (data[0] & 7) % 6;
  const bool bigWindow = data[0] & 0x10, literalTree = data[0] & 0x20;
  const uint64_t declared = static_cast<uint64_t>(data[1]) << 10 | static_cast<uint64_t>(data[2]) << 2;
  const uint64_t budget = data[0] & 0x80 ? declared / 2 : declared;
  const Decoding d = RunDecoder(data + 3, size - 3, declared, budget, Ending::AtSize, [&](Input& in, Output& out) {
    if (method == 1) return Unshrink(in, out);
    if (method <= 5) return Unreduce(in, out, method - 1);
    return Explode(in, out, bigWindow, literalTree);
  });
  if (!OneOf(d.Status, {Decoded::Ok, Decoded::Stopped, Decoded::Truncated, Decoded::Damaged}))
    Fail("a status no decoder gives");
  return 0;
}
