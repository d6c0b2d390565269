#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace qx {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, std::string_view part) {
  if (folder.empty()) return std::string(part);
  if (folder.back() == '/') return folder + std::string(part);
  return folder + "/" + std::string(part);
}

// Folded order first (ASCII letters as lower case, bytes unsigned), then byte order.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Lower(a[i])), y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool EntryBefore(const std::string& a, const std::string& b) {
  const int c = CompareFolded(a, b);
  return c != 0 ? c < 0 : a < b;
}

// Orders entries against a part by their folded names alone.
struct FoldedLess {
  bool operator()(const std::string& e, std::string_view part) const { return CompareFolded(e, part) < 0; }
  bool operator()(std::string_view part, const std::string& e) const { return CompareFolded(part, e) < 0; }
};

size_t Cost(std::string_view name) { return sizeof(std::string) + name.size(); }

// The entries of Folder ("" is the current one) in EntryBefore's order, or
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
  std::sort(names.begin(), names.end(), EntryBefore);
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

// The entry that is Part in any case: the exact spelling, else the first in byte order.
std::optional<std::string> Match(const std::vector<std::string>& entries, std::string_view part) {
  const auto [first, last] = std::equal_range(entries.begin(), entries.end(), part, FoldedLess{});
  if (first == last) return std::nullopt;
  // Names that fold alike are in byte order: the first is the least.
  if (std::binary_search(first, last, std::string(part))) return std::string(part);
  return *first;
}

// Where a name starts at the root (/) or in the current folder, and its parts.
struct Parts {
  std::string Start;
  std::vector<std::string_view> List;
};

Parts Split(std::string_view name) {
  Parts p;
  if (!name.empty() && IsSeparator(name.front())) p.Start = "/";
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsSeparator(name[i])) ++i;
    size_t j = i;
    while (j < name.size() && !IsSeparator(name[j])) ++j;
    if (j > i) p.List.push_back(name.substr(i, j - i));
    i = j;
  }
  return p;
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

bool StaysInside(std::string_view name) {
  if (!name.empty() && IsSeparator(name.front())) return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return false;
  int depth = 0;
  size_t i = 0;
  while (i < name.size()) {
    size_t j = i;
    while (j < name.size() && !IsSeparator(name[j])) ++j;
    const std::string_view part = name.substr(i, j - i);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = j + 1;
  }
  return true;
}

bool SameDosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string CutToEightThree(std::string_view part) {
  const size_t dot = part.find('.');
  if (dot == std::string_view::npos) return std::string(part.substr(0, 8));
  if (part.find('.', dot + 1) != std::string_view::npos) return std::string(part);
  return std::string(part.substr(0, std::min<size_t>(dot, 8))) + "." + std::string(part.substr(dot + 1, 3));
}

namespace {

bool StartsWithDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && Lower(name[0]) >= 'a' && Lower(name[0]) <= 'z';
}

// Name's parts found one by one; the last one as written when LastAsWritten
// (a name about to be created), or nothing when a part finds nothing.
std::optional<std::string> Resolve(FolderNames& names, std::string_view name, bool lastAsWritten) {
  // A drive this system does not have: nothing is found on it.
  if (StartsWithDrive(name)) return std::nullopt;
  const Parts parts = Split(name);
  if (parts.List.empty()) return std::nullopt;
  std::string path = parts.Start;
  for (size_t i = 0; i < parts.List.size(); ++i) {
    const std::string_view part = parts.List[i];
    if (lastAsWritten && i + 1 == parts.List.size()) return Join(path, part);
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
  const auto at = std::lower_bound(entries.begin(), entries.end(), entry, EntryBefore);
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
