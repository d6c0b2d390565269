#pragma once
// LZH archives (LHarc, LHA, LArc and their kin): a chain of headers of
// levels 0 to 3, each followed by its entry's packed bytes, ended by a
// zero byte or the end of the file. A self-extracting archive has a DOS
// program before the first header.
#include <memory>

#include "archives/reader.h"
#include "archives/stream.h"

namespace qx::archives {

// A header of level 0-3 at the start, or, for a self-extractor, one whose
// check holds within the first 64 KiB.
bool LooksLikeLzh(ArchiveBytes& bytes);

// Names are the bytes stored (code page 437), folders separated by '\'.
// Entry::Method is the method id as written ("-lh5-").
std::unique_ptr<ArchiveReader> OpenLzh(ArchiveBytes& bytes);

}  // namespace qx::archives
