#pragma once
// An archive entry's name taken apart: DOS archives separate folders with
// '\', others with '/', so both separate. The parts keep their bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx::archives {

enum class NameFault {
  None,
  Absolute,  // starts with a separator
  Drive,     // starts with a drive letter, "C:"
  DotDot,    // has a ".." part
  TooLong,   // longer than MaxNameBytes in all
};

// Longer names are refused before any folder is made for them.
inline constexpr size_t MaxNameBytes = 4096;

struct EntryName {
  std::vector<std::string> Components;  // without empty and "." parts: none for "./", the top itself
  bool NamesFolder = false;             // ends with a separator
  NameFault Fault = NameFault::None;
};

EntryName SplitEntryName(std::string_view name);

}  // namespace qx::archives
