#pragma once
// The entries an unpack leaves out, counted by why, and the line that tells
// the reader about them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::archives {

enum class SkipReason {
  Absolute,    // the name starts with a separator
  Drive,       // the name starts with a drive, "C:"
  DotDot,      // a ".." part
  Outside,     // a part would be walked through a link
  UnderFile,   // a part that must be a folder is a file
  TooLong,     // the name, or a part of it, is longer than the system takes
  Unreadable,  // the archive library could not give the name
  Symlink,
  HardLink,
  Device,
  Fifo,
  Socket,
  OtherKind,  // none of the kinds above, nor a file or a folder
  Encrypted,
  Repeated,  // a second entry of a name already unpacked (the first wins)
  Count,
};

struct Skipped {
  std::array<uint64_t, static_cast<size_t>(SkipReason::Count)> Counts{};
  void Add(SkipReason r) { ++Counts[static_cast<size_t>(r)]; }
  uint64_t Of(SkipReason r) const { return Counts[static_cast<size_t>(r)]; }
  uint64_t Total() const;
};

// "skipped 3 entries of PACK: 2 symbolic links, 1 name with a .. part", or ""
// when nothing was skipped. pack: already escaped for the terminal.
std::string SkippedSummary(const Skipped& skipped, std::string_view pack);

}  // namespace qx::archives
