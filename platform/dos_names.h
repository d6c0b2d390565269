#pragma once
// Names as DOS finds them. DOS keeps names in upper case, finds a file
// whatever case a program writes its name in, takes \ as well as / between
// folders, and cut every name to 8 + 3 characters; an issue made there and
// unpacked here keeps its upper-case names while its control file names
// them in any case.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules themselves: separators, case, the 8 + 3 cut, staying inside.
#include "names/dos_name_rules.h"

namespace qx {

// The entries of the folders the lookup has read in one run, so that each
// folder is read once however many names are looked for in it: a control
// file of names that find nothing reads its folder once, not once a name.
// A folder is known by its device and inode, so every spelling of its path
// shares one read. What QX itself adds to a folder is added here too (or the
// folder forgotten, and read again when next needed); what others change
// meanwhile is not seen until then.
struct FolderNames {
  struct Key {
    uint64_t Device = 0, Inode = 0;
    auto operator<=>(const Key&) const = default;
  };
  // Each folder's entry names, in the order of their ASCII letters folded to
  // lower case, and of their bytes among names that fold alike.
  std::map<Key, std::vector<std::string>> Folders;
  // The bytes the kept names take. A folder whose names would take the total
  // past Budget is not kept: it is read again each time it is needed.
  size_t Bytes = 0;
  static constexpr size_t Budget = size_t{16} << 20;
  // Folders read from the system so far (the tests count them).
  uint64_t Reads = 0;
};

// The path to open for Name. Name itself when it exists as written (so
// everything that opens as written opens the same file); otherwise each part
// (between \ or /) that does not exist as written is matched against its
// folder's entries with ASCII letters in either case, the exact spelling
// first, else the first match in byte order; a part that still matches
// nothing is tried cut to 8 + 3 (not a part with two dots). When a part
// finds nothing, Name unchanged: opening it then fails as it would have.
// A folder's entries are read once into Names, and then answered from there.
std::string FindDosName(FolderNames& names, std::string_view name);

// The path at which to create Name: its folders found as FindDosName finds
// them, its last part as written. Nothing when that folder already holds an
// entry that is the last part in any case: creating Name would make a second
// file DOS could not tell from the first.
std::optional<std::string> DosCreationName(FolderNames& names, std::string_view name);

// The file at Path (as DosCreationName gave it) has just been made: its
// folder's kept entries gain its name.
void NoteCreated(FolderNames& names, std::string_view path);
// Files have been put into the file system by other means: every kept folder
// is read again when next needed.
void ForgetFolders(FolderNames& names);

// The same lookups, keeping nothing: each reads the folders it needs.
std::string FindDosName(std::string_view name);
std::optional<std::string> DosCreationName(std::string_view name);

}  // namespace qx
