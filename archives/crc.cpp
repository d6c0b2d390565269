#include "archives/crc.h"

#include <array>

namespace qx::archives {
namespace {

template <typename T>
constexpr std::array<T, 256> ReflectedTable(T polynomial) {
  std::array<T, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    T c = static_cast<T>(n);
    for (int k = 0; k < 8; ++k) c = static_cast<T>(c & 1 ? polynomial ^ (c >> 1) : c >> 1);
    table[n] = c;
  }
  return table;
}

constexpr auto Crc32Table = ReflectedTable<uint32_t>(0xEDB88320u);
constexpr auto Crc16Table = ReflectedTable<uint16_t>(0xA001u);

}  // namespace

void Crc32::Add(const uint8_t* data, size_t size) {
  uint32_t c = state_;
  for (size_t i = 0; i < size; ++i) c = Crc32Table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  state_ = c;
}

void Crc16::Add(const uint8_t* data, size_t size) {
  uint16_t c = state_;
  for (size_t i = 0; i < size; ++i) c = static_cast<uint16_t>(Crc16Table[(c ^ data[i]) & 0xFF] ^ (c >> 8));
  state_ = c;
}

}  // namespace qx::archives
