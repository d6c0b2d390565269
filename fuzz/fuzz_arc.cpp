// The ARC decoders and reader over any bytes. The first byte picks what
// runs: with its high bit, the reader over the bytes after the first three,
// each entry extracted; else one method's decoder (the byte mod 12, so the
// unknown ones too) over them, the next two bytes and the first's middle
// bits giving the size declared (up to 8 MiB, past the sink's budget).
// Whatever the bytes, each decode ends with a status, never gives the sink
// more than the size declared, and is Ok only with all of it.
#include <cstdint>

#include "archives/arc_methods.h"
#include "archives/arc_reader.h"
#include "archives/stream.h"
#include "fuzz_archives.h"

using namespace qx::archives;
using namespace qx::fuzz;

namespace {

constexpr size_t ShortestHeader = 25;  // method 1's: every entry listed takes one

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  if (data[0] & 0x80) {
    MemoryBytes bytes(data + 3, size - 3);
    LooksLikeArc(bytes);
    auto reader = OpenArc(bytes);
    // Some left unextracted.
    RunEntries(*reader, (size - 3) / ShortestHeader + 1,
               [&](const Entry&, size_t n) { return (data[0] & 1) && n % 2 == 1; });
    return 0;
  }
  const int method = data[0] % 12;
  const uint64_t declared = static_cast<uint64_t>(data[1] | data[2] << 8) << ((data[0] >> 4) & 7);
  RunDecoder(data + 3, size - 3, declared, Budget, Ending::AtSize,
             [method](Input& in, Output& out) { return DecodeArc(in, out, method); });
  return 0;
}
