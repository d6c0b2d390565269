#pragma once
// ZOO archives (ZOO 1.x and 2.x): a header of text and the ZOO tag that
// points at the first directory entry; the entries are chained, each
// holding the offset of the next and of its packed bytes, and the chain
// ends at an entry that points nowhere. Type 2 entries add a long name and
// a folder name, with a CRC-16 of the entry. Methods: 0 stored, 1 LZW, 2
// lh5; the bytes' CRC-16 is checked.
#include <memory>

#include "archives/reader.h"
#include "archives/stream.h"

namespace qx::archives {

// The ZOO tag (DC A7 C4 FD) at offset 20.
bool LooksLikeZoo(ArchiveBytes& bytes);

// Never null: an archive without the tag faults at its first entry.
std::unique_ptr<ArchiveReader> OpenZoo(ArchiveBytes& bytes);

}  // namespace qx::archives
