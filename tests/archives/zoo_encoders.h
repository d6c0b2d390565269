#pragma once
// ZOO archives written for the tests: the container as ZOO 2.10 lays it
// out and LZW as its method 1 packs it, so that unar can be asked whether
// they are right before the reader is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx::test {

enum class ZooMethod : uint8_t { Stored = 0, Lzw = 1, Lh5 = 2 };

struct ZooMember {
  ZooMember(std::string name, std::string data, ZooMethod method = ZooMethod::Lzw)
      : Name(std::move(name)), Data(std::move(data)), Method(method) {}
  std::string Name;  // the 8.3 name field: 12 bytes at most
  std::string Data;
  ZooMethod Method = ZooMethod::Lzw;
  std::string Packed;     // lh5: the packed bytes, made elsewhere; else packed here
  bool Extended = false;  // a type 2 entry, with the two names below
  std::string LongName;
  std::string Folder;
  bool Deleted = false;
};

// Where the parts of an archive are, for tests that damage one.
struct ZooLayout {
  std::vector<size_t> Entries;  // each member's directory entry
  std::vector<size_t> Data;     // each member's packed bytes
  size_t Closing = 0;           // the entry that ends the chain
};

// LZW as ZOO packs it: a clear code first, the end code last.
std::string ZooLzw(const std::string& data);
// Codes as given, each as wide as the reader's table then makes it.
std::string ZooLzwCodes(const std::vector<uint32_t>& codes);

std::string ZooArchive(const std::vector<ZooMember>& members, ZooLayout* layout = nullptr);

// Field offsets in a directory entry, for patches.
inline constexpr size_t ZooNextAt = 6, ZooCrcAt = 18, ZooSizeAt = 20;

uint16_t ZooCrc16(const std::string& data);

}  // namespace qx::test
