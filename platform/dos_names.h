#pragma once
// Names as DOS finds them. DOS keeps names in upper case, finds a file
// whatever case a program writes its name in, takes \ as well as / between
// folders, and cut every name to 8 + 3 characters; an issue made there and
// unpacked here keeps its upper-case names while its control file names
// them in any case.
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// The path to open for Name. Name itself when it exists as written (so
// everything that opens as written opens the same file); otherwise each part
// (between \ or /) that does not exist as written is matched against its
// folder's entries with ASCII letters in either case, the exact spelling
// first, else the first match in byte order; a part that still matches
// nothing is tried cut to 8 + 3 (not a part with two dots). When a part
// finds nothing, Name unchanged: opening it then fails as it would have.
// One folder read for each part not found as written, none otherwise.
std::string FindDosName(std::string_view name);

// The path at which to create Name: its folders found as FindDosName finds
// them, its last part as written. Nothing when that folder already holds an
// entry that is the last part in any case: creating Name would make a second
// file DOS could not tell from the first.
std::optional<std::string> DosCreationName(std::string_view name);

// Part as DOS cut it: the base (before the first dot) to 8 characters and the
// extension to 3; a part with two or more dots as it is.
std::string CutToEightThree(std::string_view part);

// ASCII letters compared in either case, every other byte exactly.
bool SameDosName(std::string_view a, std::string_view b);

}  // namespace qx
