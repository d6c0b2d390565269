#pragma once
// Unpacks an archive of an issue into an empty private directory: only
// folders (0700) and regular files (0600), never anything outside it, within
// limits of size and entries; on any failure the directory is left empty.
#include <cstdint>
#include <string>

#include "messages/terminal_text.h"
#include "unpack/skipped.h"

namespace qx::unpack {

struct Limits {
  uint64_t MaxBytes = uint64_t{256} << 20;  // decoded in all, kept or skipped, counted as decoded
  uint64_t MaxEntries = 10000;              // every entry the archive holds
  uint64_t MaxFolders = 1000;               // made, those an entry's name implies included
  uint64_t MaxHeap = uint64_t{64} << 20;    // the memory the unpack may take from the allocator
};

enum class Status {
  kUnpacked,
  kBadDestination,  // not an empty directory
  kUnreadable,      // the pack cannot be opened or read
  kNotAnArchive,    // nor one of the formats read
  kForeignArchive,  // ARC, ZOO or ARJ
  kTooLarge,        // more than Limits::MaxBytes
  kTooManyEntries,  // more than Limits::MaxEntries
  kTooManyFolders,  // more than Limits::MaxFolders
  kTooMuchMemory,   // more than Limits::MaxHeap
  kBadEntry,        // a damaged or truncated archive
  kNoIssue,
  kCannotWrite,  // the directory refused a folder or file, or its data
};

struct Result {
  Status St = Status::kUnpacked;
  std::string Message;      // for a failure: one line, names escaped, no newline
  std::string IssueFolder;  // when unpacked: relative to the directory, "." for itself
  Skipped Skips;
  uint64_t Bytes = 0;    // written
  uint64_t Entries = 0;  // read
};

// pack: the archive's path; dest: an open, empty directory (not owned);
// text: what the terminal that shows the messages takes.
Result Unpack(const std::string& pack, int dest, const Limits& limits, TerminalText text);
// As the environment's locale tells what the terminal takes.
Result Unpack(const std::string& pack, int dest, const Limits& limits = {});

// The program's exit code for a status (sysexits: 0, 64, 65, 66, 73).
int ExitCode(Status status);

}  // namespace qx::unpack
