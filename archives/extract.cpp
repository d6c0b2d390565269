#include "archives/extract.h"

#include <algorithm>

#include "archives/bit_readers.h"

namespace qx::archives {

Decoded CopyStored(Input& in, Output& out) {
  uint8_t chunk[4096];
  while (out.Left() > 0) {
    const size_t n = in.Read(chunk, static_cast<size_t>(std::min<uint64_t>(sizeof chunk, out.Left())));
    if (n == 0) return EndOf(in);
    if (!out.Put(chunk, n)) return Decoded::Stopped;
  }
  return Decoded::Ok;
}

}  // namespace qx::archives
