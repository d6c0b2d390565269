// The ARJ reader and method 4's decoder over arbitrary bytes. The first
// byte picks what runs: the reader over the rest (a self-extractor's
// search included), or the decoder over the bytes after a declared size of
// two more. Whatever the bytes, each ends with a status and never hands
// out more than the size declared, and the reader's headers end.
#include <cstdint>

#include "archives/arj_fast.h"
#include "archives/arj_reader.h"
#include "fuzz_archives.h"

using namespace qx::archives;
using namespace qx::fuzz;

constexpr size_t SmallestHeader = 4 + 30 + 2 + 4 + 2;  // id, fields, two NULs, CRC, no extended header

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] < 0x80)
    RunReader(data + 1, size - 1, SmallestHeader, LooksLikeArj, OpenArj);
  else
    RunSizedDecoder(data + 1, size - 1, DecodeArjFast);
  return 0;
}
