#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace qx {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, std::string_view part) {
  if (folder.empty()) return std::string(part);
  if (folder.back() == '/') return folder + std::string(part);
  return folder + "/" + std::string(part);
}

size_t Cost(std::string_view name) { return sizeof(std::string) + name.size(); }

// The entries of Folder ("" is the current one) in DosEntryBefore's order, or
// none when it cannot be read.
std::vector<std::string> ReadEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  SortDosEntries(names);
  return names;
}

std::optional<FolderNames::Key> KeyOf(const std::string& folder) {
  struct stat st;
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return std::nullopt;
  return FolderNames::Key{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Folder's entries: those kept in Names, else read (and kept when they fit,
// otherwise left in Scratch).
const std::vector<std::string>& Entries(FolderNames& names, const std::string& folder,
                                        std::vector<std::string>& scratch) {
  const std::optional<FolderNames::Key> key = KeyOf(folder);
  if (key) {
    const auto kept = names.Folders.find(*key);
    if (kept != names.Folders.end()) return kept->second;
  }
  ++names.Reads;
  scratch = ReadEntries(folder);
  if (!key) return scratch;
  size_t cost = 0;
  for (const std::string& e : scratch) cost += Cost(e);
  if (cost > FolderNames::Budget - std::min(names.Bytes, FolderNames::Budget)) return scratch;
  names.Bytes += cost;
  return names.Folders.emplace(*key, std::move(scratch)).first->second;
}

std::optional<std::string> Match(const std::vector<std::string>& entries, std::string_view part) {
  const std::string* found = MatchDosName(entries, part);
  if (!found) return std::nullopt;
  return *found;
}

// Finds Part in Folder: as written, in any case, then cut to 8 + 3.
std::optional<std::string> FindPart(FolderNames& names, const std::string& folder, std::string_view part) {
  if (part == "." || part == ".." || Exists(Join(folder, part))) return std::string(part);
  std::vector<std::string> scratch;
  const std::vector<std::string>& entries = Entries(names, folder, scratch);
  if (auto found = Match(entries, part)) return found;
  const std::string cut = CutToEightThree(part);
  if (cut != part) return Match(entries, cut);
  return std::nullopt;
}

}  // namespace

namespace {

// Name's parts found one by one; the last one as written when LastAsWritten
// (a name about to be created), or nothing when a part finds nothing.
std::optional<std::string> Resolve(FolderNames& names, std::string_view name, bool lastAsWritten) {
  // A drive this system does not have: nothing is found on it.
  if (HasDrive(name)) return std::nullopt;
  const DosNameParts parts = SplitDosName(name);
  if (parts.Parts.empty()) return std::nullopt;
  std::string path = parts.FromRoot ? "/" : "";
  for (size_t i = 0; i < parts.Parts.size(); ++i) {
    const std::string_view part = parts.Parts[i];
    if (lastAsWritten && i + 1 == parts.Parts.size()) return Join(path, part);
    const std::optional<std::string> found = FindPart(names, path, part);
    if (!found) return std::nullopt;
    path = Join(path, *found);
  }
  return path;
}

// The folder of Path and its last part.
std::pair<std::string, std::string_view> FolderAndLast(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", path};
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)), path.substr(slash + 1)};
}

}  // namespace

std::string FindDosName(FolderNames& names, std::string_view name) {
  const std::string written(name);
  if (name.empty() || Exists(written)) return written;
  return Resolve(names, name, false).value_or(written);
}

std::optional<std::string> DosCreationName(FolderNames& names, std::string_view name) {
  const std::string written(name);
  if (Exists(written)) return std::nullopt;
  const std::string path = name.empty() ? written : Resolve(names, name, true).value_or(written);
  if (Exists(path)) return std::nullopt;
  const auto [folder, last] = FolderAndLast(path);
  std::vector<std::string> scratch;
  if (Match(Entries(names, folder, scratch), last)) return std::nullopt;
  return path;
}

void NoteCreated(FolderNames& names, std::string_view path) {
  const auto [folder, last] = FolderAndLast(path);
  const std::optional<FolderNames::Key> key = KeyOf(folder);
  if (!key) return;
  const auto kept = names.Folders.find(*key);
  if (kept == names.Folders.end()) return;
  std::vector<std::string>& entries = kept->second;
  const std::string entry(last);
  const auto at = std::lower_bound(entries.begin(), entries.end(), entry, DosEntryBefore);
  if (at != entries.end() && *at == entry) return;
  entries.insert(at, entry);
  names.Bytes += Cost(entry);
}

void ForgetFolders(FolderNames& names) {
  names.Folders.clear();
  names.Bytes = 0;
}

std::string FindDosName(std::string_view name) {
  FolderNames once;
  return FindDosName(once, name);
}

std::optional<std::string> DosCreationName(std::string_view name) {
  FolderNames once;
  return DosCreationName(once, name);
}

}  // namespace qx
