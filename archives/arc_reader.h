#pragma once
// ARC and PAK archives: entries one after another, each a header
//   1Ah, method, name (13 bytes, NUL-terminated), packed size (4, LE),
//   date (2), time (2), CRC-16 (2), original size (4, not for method 1)
// and its packed bytes; method 0 ends the archive. No folders: a name is a
// DOS name. ARC 6's and PAK's information and control records (methods 20
// to 39: comments, folders kept as archives of their own) are stepped over
// by their packed size and not listed. ARC's password scrambling leaves no
// mark in the header, so no entry is ever known to be encrypted.
#include <memory>

#include "archives/reader.h"
#include "archives/stream.h"

namespace qx::archives {

// Whether bytes begin as an ARC archive: 1Ah, a method ARC or PAK wrote
// (or 0, an empty archive), a name of printable bytes ended by a NUL.
bool LooksLikeArc(ArchiveBytes& bytes);

// A reader of the ARC archive in bytes; bytes must outlive it.
std::unique_ptr<ArchiveReader> OpenArc(ArchiveBytes& bytes);

}  // namespace qx::archives
