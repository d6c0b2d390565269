#include "unpack/output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "unpack/listing.h"

namespace qx::unpack {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Made FromErrno(int e) {
  switch (e) {
    case ENOTDIR: return Made::kUnderFile;
    case ELOOP: return Made::kOutside;
    case ENAMETOOLONG: return Made::kTooLong;
    default: return Made::kFailed;
  }
}

}  // namespace

Made OutputTree::OpenFolder(const std::vector<std::string>& parts, size_t count, int* fd) {
  int at = root_;
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i].c_str();
    int next = openat(at, part, kFolderFlags);
    if (next < 0 && errno == ENOENT) {
      // Counted before it is made: a name of many parts makes many folders.
      if (foldersLeft_ == 0) {
        if (at != root_) close(at);
        return Made::kTooManyFolders;
      }
      if (mkdirat(at, part, 0700) == 0) {
        --foldersLeft_;
        next = openat(at, part, kFolderFlags);
        // The mode whatever the umask.
        if (next >= 0 && fchmod(next, 0700) != 0) {
          close(next);
          next = -1;
        }
      } else if (errno == EEXIST) {
        next = openat(at, part, kFolderFlags);
      }
    }
    const int e = errno;
    if (at != root_) close(at);
    if (next < 0) {
      error_ = e;
      return FromErrno(e);
    }
    at = next;
  }
  *fd = at;
  return Made::kDone;
}

Made OutputTree::MakeFolder(const std::vector<std::string>& parts) {
  int fd = -1;
  const Made made = OpenFolder(parts, parts.size(), &fd);
  if (made == Made::kDone && fd != root_) close(fd);
  // The last part taken by a file: a second entry of that name.
  if (made == Made::kUnderFile && !parts.empty()) {
    int parent = -1;
    if (OpenFolder(parts, parts.size() - 1, &parent) == Made::kDone) {
      if (parent != root_) close(parent);
      return Made::kExists;
    }
  }
  return made;
}

Made OutputTree::CreateFile(const std::vector<std::string>& parts, int* fd) {
  if (parts.empty()) return Made::kExists;  // the top itself
  int parent = -1;
  const Made made = OpenFolder(parts, parts.size() - 1, &parent);
  if (made != Made::kDone) return made;
  const int file = openat(parent, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int e = errno;
  if (file >= 0 && fchmod(file, 0600) != 0) {
    error_ = errno;
    close(file);
    unlinkat(parent, parts.back().c_str(), 0);
    if (parent != root_) close(parent);
    return Made::kFailed;
  }
  if (parent != root_) close(parent);
  if (file < 0) {
    error_ = e;
    return e == EEXIST ? Made::kExists : FromErrno(e);
  }
  *fd = file;
  return Made::kDone;
}

bool RemoveContents(int dir) {
  // Depth first without a descriptor per level (trees may be deep): the
  // names walked down are kept, and ".." leads back up.
  std::vector<std::string> down;
  int at = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (at < 0) return false;
  bool ok = true;
  while (true) {
    DIR* d = OpenListing(at);
    if (!d) {
      ok = false;
      break;
    }
    std::string folder;
    bool failed = false;
    while (const dirent* e = readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (folder.empty()) folder = name;
      } else if (unlinkat(at, e->d_name, 0) != 0) {
        failed = true;
      }
    }
    closedir(d);
    if (failed) {
      ok = false;
      break;
    }
    if (!folder.empty()) {
      const int next = openat(at, folder.c_str(), kFolderFlags);
      if (next < 0) {
        // Emptied or not, try to remove it; a folder that stays ends the walk.
        if (unlinkat(at, folder.c_str(), AT_REMOVEDIR) != 0) {
          ok = false;
          break;
        }
        continue;
      }
      close(at);
      at = next;
      down.push_back(folder);
      continue;
    }
    if (down.empty()) break;
    const int up = openat(at, "..", kFolderFlags);
    close(at);
    if (up < 0) return false;
    at = up;
    if (unlinkat(at, down.back().c_str(), AT_REMOVEDIR) != 0) {
      ok = false;
      break;
    }
    down.pop_back();
  }
  close(at);
  return ok;
}

}  // namespace qx::unpack
