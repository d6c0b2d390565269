#include "web/terminal_only.h"

#include <cstdint>
#include <cstring>

#include "archives/zip_reader.h"

namespace qx::web {
namespace {

struct Magic {
  size_t At;
  const char* Bytes;
  size_t Size;
  const char* What;
};

// clang-format off
constexpr Magic Magics[] = {
    {0,   "7z\xBC\xAF\x27\x1C",  6, "a 7-Zip archive"},
    {0,   "Rar!\x1A\x07",        6, "a RAR archive"},
    {0,   "MSCF\0\0\0\0",        8, "a CAB archive"},
    {257, "ustar",               5, "a tar archive"},
    {0,   "\x1F\x8B",            2, "a gzip file"},
    {0,   "BZh",                 3, "a bzip2 file"},
    {0,   "\xFD" "7zXZ\0",       6, "an XZ file"},
    {0,   "\x28\xB5\x2F\xFD",    4, "a Zstandard file"},
};
// clang-format on

// ZIP's method numbers for what the terminal's archive library decodes and
// the decoders here do not (the terminal's unpacker sends such ZIPs there).
bool LibraryMethod(int method) { return method == 12 || method == 14 || method == 93 || method == 95 || method == 98; }

}  // namespace

std::optional<std::string> TerminalOnlyFormat(archives::ArchiveBytes& bytes) {
  uint8_t head[262] = {};
  const int64_t got = bytes.ReadAt(0, head, sizeof head);
  for (const Magic& m : Magics)
    if (got >= static_cast<int64_t>(m.At + m.Size) && std::memcmp(head + m.At, m.Bytes, m.Size) == 0) return m.What;
  return std::nullopt;
}

std::optional<std::string> TerminalOnlyZipMethod(archives::ArchiveBytes& bytes) {
  archives::ZipReader zip(bytes);
  archives::Entry entry;
  while (zip.Next(&entry) == archives::ArchiveReader::Step::Entry)
    if (LibraryMethod(zip.MethodNumber())) return archives::ZipMethodName(zip.MethodNumber());
  return std::nullopt;
}

}  // namespace qx::web
