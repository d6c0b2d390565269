#include "unpack/issue_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "unpack/listing.h"

namespace qx::unpack {
namespace {

bool SameInAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Listing {
  bool Main = false;     // a file main.kvr, in any case
  bool Control = false;  // a file control.kvr, in any case
  std::vector<std::string> Folders;
};

Listing List(int dir) {
  Listing l;
  DIR* d = OpenListing(dir);
  if (!d) return l;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      l.Folders.emplace_back(name);
    } else if (S_ISREG(st.st_mode)) {
      l.Main = l.Main || SameInAsciiCase(name, "main.kvr");
      l.Control = l.Control || SameInAsciiCase(name, "control.kvr");
    }
  }
  closedir(d);
  return l;
}

}  // namespace

std::optional<std::string> FindIssueFolder(int dir) {
  const Listing top = List(dir);
  if (top.Main) return ".";
  // An issue packed with its folder: files beside it (FILE_ID.DIZ) do not count.
  if (top.Folders.size() == 1) {
    const int inner = openat(dir, top.Folders[0].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner >= 0) {
      const Listing in = List(inner);
      close(inner);
      if (in.Main || in.Control) return top.Folders[0];
    }
  }
  if (top.Control) return ".";
  return std::nullopt;
}

}  // namespace qx::unpack
