// The LZH decoders and reader over arbitrary bytes. The first byte picks
// what runs: the reader over the rest, or one decoder over the bytes after
// a declared size of two more. Whatever the bytes, each ends with a status
// and never hands out more than the size declared, and the reader's chain
// of headers ends.
#include <cstdint>

#include "archives/lzh_methods.h"
#include "archives/lzh_reader.h"
#include "archives/lzh_static.h"
#include "fuzz_archives.h"

using namespace qx::archives;
using namespace qx::fuzz;

constexpr size_t SmallestHeader = 22;
constexpr LzhStaticShape ArjShape{26624, 17, 5};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] < 0x40) {
    RunReader(data + 1, size - 1, SmallestHeader, LooksLikeLzh, OpenLzh);
    return 0;
  }
  RunSizedDecoder(data + 1, size - 1, [which = data[0] % 8](Input& in, Output& out) {
    switch (which) {
      case 0: return DecodeLh1(in, out);
      case 1: return DecodeLzs(in, out);
      case 2: return DecodeLz5(in, out);
      case 3: return DecodeLzhStatic(in, out, Lh4);
      case 4: return DecodeLzhStatic(in, out, Lh5);
      case 5: return DecodeLzhStatic(in, out, Lh6);
      case 6: return DecodeLzhStatic(in, out, Lh7);
      default: return DecodeLzhStatic(in, out, ArjShape);
    }
  });
  return 0;
}
