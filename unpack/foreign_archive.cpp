#include "unpack/foreign_archive.h"

#include <cstdint>

namespace qx::unpack {
namespace {

uint8_t At(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// SEA's ARC and its kin: 0x1A, a method (1 to 11; PAK's 20 and up), then the
// member's name, NUL-terminated within 13 bytes.
bool IsArc(std::string_view h) {
  if (h.size() < 3 || At(h, 0) != 0x1A) return false;
  const uint8_t method = At(h, 1);
  if (method == 0 || (method > 11 && method < 20) || method > 31) return false;
  for (size_t i = 2; i < h.size() && i < 15; ++i) {
    if (At(h, i) == 0) return i > 2;
    if (At(h, i) < 32 || At(h, i) == 127) return false;
  }
  return false;
}

// Zoo: its tag 0xFDC4A7DC, little-endian, at offset 20 (after "ZOO 2.10 Archive.").
bool IsZoo(std::string_view h) {
  return h.size() >= 24 && At(h, 20) == 0xDC && At(h, 21) == 0xA7 && At(h, 22) == 0xC4 && At(h, 23) == 0xFD;
}

// ARJ: 0x60 0xEA, then the main header's size, at most 2600.
bool IsArj(std::string_view h) {
  if (h.size() < 4 || At(h, 0) != 0x60 || At(h, 1) != 0xEA) return false;
  const unsigned size = At(h, 2) | (At(h, 3) << 8);
  return size > 0 && size <= 2600;
}

}  // namespace

std::optional<std::string_view> ForeignArchiveKind(std::string_view head) {
  if (IsArc(head)) return "ARC";
  if (IsZoo(head)) return "ZOO";
  if (IsArj(head)) return "ARJ";
  return std::nullopt;
}

}  // namespace qx::unpack
