#include "packed_entry.h"

#include <cstdint>

namespace qx::bench {
namespace {

uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

std::optional<PackedEntry> Take(const std::string& archive, int method, size_t at, size_t size) {
  if (at > archive.size() || size > archive.size() - at) return std::nullopt;
  return PackedEntry{method, archive.substr(at, size)};
}

std::optional<PackedEntry> Zip(const std::string& a) {
  if (a.size() < 30 || a.compare(0, 4, "PK\3\4") != 0 || (Le(a, 6, 2) & 0x0008)) return std::nullopt;
  return Take(a, static_cast<int>(Le(a, 8, 2)), 30 + Le(a, 26, 2) + Le(a, 28, 2), Le(a, 18, 4));
}

std::optional<PackedEntry> Arc(const std::string& a) {
  if (a.size() < 29 || a[0] != '\x1a') return std::nullopt;
  const int method = static_cast<uint8_t>(a[1]);
  return Take(a, method, method == 1 ? 25 : 29, Le(a, 15, 4));
}

std::optional<PackedEntry> Lzh(const std::string& a) {
  if (a.size() < 22 || a.compare(2, 3, "-lh") != 0 || a[6] != '-' || a[20] != 0) return std::nullopt;
  return Take(a, a[5] - '0', static_cast<uint8_t>(a[0]) + 2u, Le(a, 7, 4));
}

// Past one ARJ header (id, size, basic header, CRC-32) and the extended
// headers after it; at is left at what follows, basic at the basic header.
bool SkipArjHeader(const std::string& a, size_t& at, size_t& basic) {
  if (at + 4 > a.size() || static_cast<uint8_t>(a[at]) != 0x60 || static_cast<uint8_t>(a[at + 1]) != 0xEA) return false;
  const size_t size = Le(a, at + 2, 2);
  basic = at + 4;
  at = basic + size + 4;
  for (;;) {
    if (at + 2 > a.size()) return false;
    const size_t extended = Le(a, at, 2);
    at += 2;
    if (extended == 0) return at <= a.size();
    at += extended + 4;
  }
}

std::optional<PackedEntry> Arj(const std::string& a) {
  size_t at = 0, basic = 0;
  if (!SkipArjHeader(a, at, basic) || !SkipArjHeader(a, at, basic) || basic + 16 > a.size()) return std::nullopt;
  return Take(a, static_cast<uint8_t>(a[basic + 5]), at, Le(a, basic + 12, 4));
}

}  // namespace

std::optional<PackedEntry> FirstPackedEntry(archives::Format format, const std::string& archive) {
  switch (format) {
    case archives::Format::Zip: return Zip(archive);
    case archives::Format::Arc: return Arc(archive);
    case archives::Format::Lzh: return Lzh(archive);
    case archives::Format::Arj: return Arj(archive);
    case archives::Format::Zoo: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qx::bench
