// Inflate over any bytes. The first byte chooses deflate or Deflate64, how
// far the next two are shifted to give the declared size, and whether the
// sink refuses past a limit; the rest is the stream. Whatever it is, the
// decode ends with one of its statuses and never hands out more bytes than
// declared.
#include <cstdint>

#include "archives/inflate.h"
#include "archives/stream.h"
#include "fuzz_archives.h"

using namespace qx::archives;
using namespace qx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool deflate64 = data[0] & 1;
  const uint64_t declared = static_cast<uint64_t>(data[1] | data[2] << 8) << (data[0] >> 1 & 7);
  const uint64_t limit = data[0] & 0x80 ? 64 * 1024 : UINT64_MAX;
  const Decoding d = RunDecoder(data + 3, size - 3, declared, limit, Ending::AtMark,
                                [&](Input& in, Output& out) { return Inflate(in, out, deflate64); });
  if (!OneOf(d.Status, {Decoded::Ok, Decoded::Stopped, Decoded::Truncated, Decoded::Damaged, Decoded::BadSize}))
    Fail("a status Inflate does not give");
  if (d.Status == Decoded::Stopped && limit == UINT64_MAX) Fail("stopped with a sink that takes everything");
  return 0;
}
