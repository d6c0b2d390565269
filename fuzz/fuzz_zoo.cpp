// The ZOO reader and its LZW decoder over arbitrary bytes. The first byte
// picks what runs: the reader over the rest, or the decoder over the bytes
// after a declared size of two more. Whatever the bytes, each ends with a
// status and never hands out more than the size declared, and the chain of
// entries ends.
#include <cstdint>

#include "archives/zoo_lzw.h"
#include "archives/zoo_reader.h"
#include "fuzz_archives.h"

using namespace qx::archives;
using namespace qx::fuzz;

constexpr size_t TagSize = 4;  // entries' tags cannot overlap

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] < 0x80)
    RunReader(data + 1, size - 1, TagSize, LooksLikeZoo, OpenZoo);
  else
    RunSizedDecoder(data + 1, size - 1, DecodeZooLzw);
  return 0;
}
