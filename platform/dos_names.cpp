#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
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

// The entries of Folder ("" is the current one), or none when it cannot be read.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// The entry that is Part in any case: the exact spelling, else the first in byte order.
std::optional<std::string> Match(const std::vector<std::string>& entries, std::string_view part) {
  std::optional<std::string> best;
  for (const std::string& e : entries) {
    if (!SameDosName(e, part)) continue;
    if (e == part) return e;
    if (!best || e < *best) best = e;
  }
  return best;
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
std::optional<std::string> FindPart(const std::string& folder, std::string_view part) {
  if (part == "." || part == ".." || Exists(Join(folder, part))) return std::string(part);
  const std::vector<std::string> entries = Entries(folder);
  if (auto found = Match(entries, part)) return found;
  const std::string cut = CutToEightThree(part);
  if (cut != part) return Match(entries, cut);
  return std::nullopt;
}

}  // namespace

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
std::optional<std::string> Resolve(std::string_view name, bool lastAsWritten) {
  // A drive this system does not have: nothing is found on it.
  if (StartsWithDrive(name)) return std::nullopt;
  const Parts parts = Split(name);
  if (parts.List.empty()) return std::nullopt;
  std::string path = parts.Start;
  for (size_t i = 0; i < parts.List.size(); ++i) {
    const std::string_view part = parts.List[i];
    if (lastAsWritten && i + 1 == parts.List.size()) return Join(path, part);
    const std::optional<std::string> found = FindPart(path, part);
    if (!found) return std::nullopt;
    path = Join(path, *found);
  }
  return path;
}

}  // namespace

std::string FindDosName(std::string_view name) {
  const std::string written(name);
  if (name.empty() || Exists(written)) return written;
  return Resolve(name, false).value_or(written);
}

std::optional<std::string> DosCreationName(std::string_view name) {
  const std::string written(name);
  if (Exists(written)) return std::nullopt;
  const std::string path = name.empty() ? written : Resolve(name, true).value_or(written);
  if (Exists(path)) return std::nullopt;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  const std::string_view last =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (Match(Entries(folder), last)) return std::nullopt;
  return path;
}

}  // namespace qx
