#include <cstring>

#include "archives/arc_reader.h"
#include "archives/arj_reader.h"
#include "archives/lzh_reader.h"
#include "archives/reader.h"
#include "archives/zip_reader.h"
#include "archives/zoo_reader.h"

namespace qx::archives {

std::optional<Format> DetectFormat(ArchiveBytes& bytes) {
  uint8_t head[8] = {};
  const int64_t got = bytes.ReadAt(0, head, sizeof head);
  if (got <= 0) return std::nullopt;
  // What an archive begins with comes first; a self-extractor (a DOS
  // program, "MZ") is searched, ZIP first, as its end record is at the end.
  if (got >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0 && LooksLikeZip(bytes)) return Format::Zip;
  if (got >= 2 && head[0] == 0x60 && head[1] == 0xEA && LooksLikeArj(bytes)) return Format::Arj;
  if (LooksLikeZoo(bytes)) return Format::Zoo;
  const bool program = got >= 2 && head[0] == 'M' && head[1] == 'Z';
  if (!program && head[0] == 0x1A && LooksLikeArc(bytes)) return Format::Arc;
  // An LZH header names its method at 2: "-lh5-".
  if (got >= 7 && head[2] == '-' && head[6] == '-' && LooksLikeLzh(bytes)) return Format::Lzh;
  if (LooksLikeZip(bytes)) return Format::Zip;
  if (LooksLikeLzh(bytes)) return Format::Lzh;
  if (LooksLikeArj(bytes)) return Format::Arj;
  return std::nullopt;
}

std::unique_ptr<ArchiveReader> OpenArchive(Format format, ArchiveBytes& bytes) {
  switch (format) {
    case Format::Zip: return OpenZip(bytes);
    case Format::Arc: return OpenArc(bytes);
    case Format::Lzh: return OpenLzh(bytes);
    case Format::Arj: return OpenArj(bytes);
    case Format::Zoo: return OpenZoo(bytes);
  }
  return nullptr;
}

}  // namespace qx::archives
