#pragma once
// Archives for the unpack tests: written with the archive library's writer,
// or byte by byte where the test needs headers the writer does not make
// (names flagged or not, odd modes) or a format it cannot write (LZH).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx::test {

struct PackMember {
  PackMember(std::string name, std::string data, unsigned type = 0100000, std::string link = "")
      : Name(std::move(name)), Data(std::move(data)), Type(type), Link(std::move(link)) {}
  std::string Name;
  std::string Data;
  unsigned Type;     // the mode's type bits: AE_IFREG, AE_IFDIR, AE_IFLNK...
  std::string Link;  // a symbolic link's target, or the name a hard link joins
};

enum class PackFormat { Zip, SevenZip, Tar, TarGz };

// options: the writer's, as "zip:encryption=zipcrypt" (a passphrase is set).
std::string WritePack(PackFormat format, const std::vector<PackMember>& members, const std::string& options = "");

// One stored member of a ZIP made by hand.
struct ZipMember {
  ZipMember(std::string name, std::string data, uint16_t flags = 0, uint16_t madeBy = 0x0014, uint32_t attrs = 0,
            std::string extra = "")
      : Name(std::move(name)),
        Data(std::move(data)),
        Flags(flags),
        MadeBy(madeBy),
        ExternalAttrs(attrs),
        Extra(std::move(extra)) {}
  std::string Name;
  std::string Data;
  uint16_t Flags;          // 0x0001: encrypted; 0x0800: the name is UTF-8
  uint16_t MadeBy;         // high byte 0: MS-DOS; 3: Unix
  uint32_t ExternalAttrs;  // Unix: the mode << 16
  std::string Extra;       // extra fields, in both headers
};
std::string HandZip(const std::vector<ZipMember>& members);
// The Info-ZIP Unicode Path extra field for a member named name.
std::string UnicodePathField(const std::string& name, const std::string& utf8);

// An LHA archive of level 0 headers and stored (-lh0-) members, as the DOS
// LHA wrote them: names with '\' between folders, bytes as they are.
std::string LzhArchive(const std::vector<PackMember>& members);

// Bytes that do not compress, so that a cut lands in an entry's data.
std::string Noise(size_t size);

uint32_t Crc32(const std::string& data);
uint16_t Crc16(const std::string& data);

}  // namespace qx::test
