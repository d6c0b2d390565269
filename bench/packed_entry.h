#pragma once
// The packed bytes of the first entry of an archive an archiver wrote, by
// the header fields before them, so that a decoder can be timed on them
// alone: a ZIP's local header (sizes in it, no data descriptor), ARC's
// header, an LZH level 0 header, ARJ's main and local headers.
#include <optional>
#include <string>

#include "archives/reader.h"

namespace qx::bench {

struct PackedEntry {
  int Method = -1;  // as the header stores it (LZH: the digit of "-lhN-")
  std::string Packed;
};

// Nothing when the header is not one of these as expected.
std::optional<PackedEntry> FirstPackedEntry(archives::Format format, const std::string& archive);

}  // namespace qx::bench
