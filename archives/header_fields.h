#pragma once
// The fields of the DOS archivers' headers: little-endian numbers, in
// headers read whole or not at all.
#include <cstddef>
#include <cstdint>

#include "archives/stream.h"

namespace qx::archives {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// All size bytes at offset: false when fewer are there or they cannot be read.
inline bool ReadExactly(ArchiveBytes& bytes, uint64_t offset, uint8_t* buffer, size_t size) {
  return bytes.ReadAt(offset, buffer, size) == static_cast<int64_t>(size);
}

}  // namespace qx::archives
