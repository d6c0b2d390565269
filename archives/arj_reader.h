#pragma once
// ARJ archives (ARJ 1.x to 3.x, one volume): a main header, then a local
// header per entry, each with its own CRC-32 and followed by extended
// headers (skipped) and the entry's packed bytes; a header of size 0 ends
// the archive. A self-extractor's program comes first: the main header is
// searched for in it. Methods: 0 stored, 1-3 LZSS with static Huffman
// codes (a 26 KiB window), 4 the "fastest" fixed codes.
#include <memory>

#include "archives/reader.h"
#include "archives/stream.h"

namespace qx::archives {

// A main header with a correct CRC-32 at the start, or in the first MiB
// (a self-extractor).
bool LooksLikeArj(ArchiveBytes& bytes);

// Never null: an archive with no main header faults at its first entry.
std::unique_ptr<ArchiveReader> OpenArj(ArchiveBytes& bytes);

}  // namespace qx::archives
