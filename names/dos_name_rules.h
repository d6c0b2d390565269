#pragma once
// The rules DOS names follow, with no system calls: every place that takes
// a name apart or compares two (the run-time's lookup, the web host's
// spellings, the unpacker's entries, where an issue is in a pack) uses
// these, so a name means the same thing in each.
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The issue's two files, as the viewer names them.
inline constexpr std::string_view MainFileName = "main.kvr";
inline constexpr std::string_view ControlFileName = "control.kvr";

// DOS separates folders with '\', the systems after it with '/': both separate.
constexpr bool IsDosSeparator(char c) { return c == '/' || c == '\\'; }

// ASCII letters compared in either case, every other byte exactly.
bool SameDosName(std::string_view a, std::string_view b);

// main.kvr or control.kvr, in any case.
bool IsIssueFile(std::string_view name);

// Part as DOS cut it: the base (before the first dot) to 8 characters and the
// extension to 3; a part with two or more dots as it is.
std::string CutToEightThree(std::string_view part);

// A drive first ("C:", "c:NEWS.KVR").
bool HasDrive(std::string_view name);

// A name taken apart at its separators: whether it starts at the root,
// its parts (empty parts dropped; "." and ".." kept as they are), and
// whether it ends with a separator (a DOS archiver's mark of a folder).
struct DosNameParts {
  bool FromRoot = false;
  std::vector<std::string_view> Parts;
  bool EndsWithSeparator = false;
};
DosNameParts SplitDosName(std::string_view name);

// Whether Name, opened from the issue's folder, stays inside it: it does not
// start at the root (\ or /), has no drive ("C:"), and no ".." part leads
// above the folder ("NEWS\..\MAIN.KVR" stays; "..\MAIN.KVR" does not). A
// name from outside that would leave reaches nothing.
bool StaysInside(std::string_view name);

// The order MatchDosName searches a folder's entries in: their names with
// ASCII letters folded, then their bytes.
bool DosEntryBefore(const std::string& a, const std::string& b);
void SortDosEntries(std::vector<std::string>& entries);

// Of entries sorted by SortDosEntries, the one that is Part in any case:
// the exact spelling first, else the least in byte order, so a run is the
// same every time; or none.
const std::string* MatchDosName(const std::vector<std::string>& sorted, std::string_view part);

}  // namespace qx
