#pragma once
// What the terminal's qx reads through its archive library and the page,
// which has only the decoders of the DOS archivers, does not: 7-Zip, RAR,
// CAB and tar archives and compressed files, told by their first bytes, and
// ZIPs whose entries are packed by a later method (bzip2, LZMA, PPMd, XZ,
// Zstandard). Each is named, so the reader knows where it can be read.
#include <optional>
#include <string>

#include "archives/stream.h"

namespace qx::web {

// What bytes are, when they are one of those formats: "a 7-Zip archive".
std::optional<std::string> TerminalOnlyFormat(archives::ArchiveBytes& bytes);

// The method of the first entry of a ZIP that is packed by one of those
// methods: "bzip2".
std::optional<std::string> TerminalOnlyZipMethod(archives::ArchiveBytes& bytes);

}  // namespace qx::web
