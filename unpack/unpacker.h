#pragma once
// Unpacks an archive of an issue into an empty private directory: only
// folders (0700) and regular files (0600), never anything outside it, within
// limits of size, entries, folders and memory; on any failure the directory
// is left empty.
#include <cstdint>
#include <string>

#include "archives/skipped.h"
#include "archives/unpacking.h"
#include "messages/locale_charset.h"

namespace qx::unpack {

using archives::Limits;
using archives::Result;
using archives::Skipped;
using archives::SkipReason;
using archives::Status;

// pack: the archive's path; dest: an open, empty directory (not owned);
// text: what the terminal that shows the messages takes.
Result Unpack(const std::string& pack, int dest, const Limits& limits, Charset text);
// As the environment's locale tells what the terminal takes.
Result Unpack(const std::string& pack, int dest, const Limits& limits = {});

// The program's exit code for a status (sysexits: 0, 64, 65, 66, 73).
int ExitCode(Status status);

}  // namespace qx::unpack
