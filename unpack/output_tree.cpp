#include "unpack/output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "unpack/listing.h"

namespace qx::unpack {
namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Made FromErrno(int e) {
  switch (e) {
    case ENOTDIR: return Made::UnderFile;
    case ELOOP: return Made::Outside;
    case ENAMETOOLONG: return Made::TooLong;
    default: return Made::Failed;
  }
}

// The folder of parts under root, made by an earlier call: its descriptor, or -1.
int OpenExisting(int root, const std::vector<std::string>& parts) {
  int at = root;
  for (const std::string& part : parts) {
    const int next = openat(at, part.c_str(), FolderFlags);
    if (at != root) close(at);
    if (next < 0) return -1;
    at = next;
  }
  return at;
}

}  // namespace

Made OutputTree::OpenFolder(const std::vector<std::string>& parts, size_t count, int* fd) {
  int at = root_;
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i].c_str();
    int next = openat(at, part, FolderFlags);
    if (next < 0 && errno == ENOENT) {
      // Counted before it is made: a name of many parts makes many folders.
      if (foldersLeft_ == 0) {
        if (at != root_) close(at);
        return Made::TooManyFolders;
      }
      if (mkdirat(at, part, 0700) == 0) {
        --foldersLeft_;
        next = openat(at, part, FolderFlags);
        // The mode whatever the umask.
        if (next >= 0 && fchmod(next, 0700) != 0) {
          close(next);
          next = -1;
        }
      } else if (errno == EEXIST) {
        next = openat(at, part, FolderFlags);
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
  return Made::Done;
}

Made OutputTree::MakeFolder(const std::vector<std::string>& parts) {
  int fd = -1;
  const Made made = OpenFolder(parts, parts.size(), &fd);
  if (made == Made::Done && fd != root_) close(fd);
  // The last part taken by a file: a second entry of that name.
  if (made == Made::UnderFile && !parts.empty()) {
    int parent = -1;
    if (OpenFolder(parts, parts.size() - 1, &parent) == Made::Done) {
      if (parent != root_) close(parent);
      return Made::Exists;
    }
  }
  return made;
}

OutputTree::~OutputTree() {
  if (file_ >= 0) close(file_);
}

Made OutputTree::CreateFile(const std::vector<std::string>& parts) {
  if (file_ >= 0) close(file_);
  file_ = -1;
  if (parts.empty()) return Made::Exists;  // the top itself
  int parent = -1;
  const Made made = OpenFolder(parts, parts.size() - 1, &parent);
  if (made != Made::Done) return made;
  const int file = openat(parent, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int e = errno;
  if (file >= 0 && fchmod(file, 0600) != 0) {
    error_ = errno;
    close(file);
    unlinkat(parent, parts.back().c_str(), 0);
    if (parent != root_) close(parent);
    return Made::Failed;
  }
  if (parent != root_) close(parent);
  if (file < 0) {
    error_ = e;
    return e == EEXIST ? Made::Exists : FromErrno(e);
  }
  file_ = file;
  return Made::Done;
}

bool OutputTree::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(file_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputTree::CloseFile() {
  // Closed now, to see close's own error (a file's last data may fail there).
  const int fd = file_;
  file_ = -1;
  if (fd < 0 || close(fd) == 0) return true;
  error_ = errno;
  return false;
}

std::string OutputTree::Problem() const { return std::strerror(error_); }

std::vector<archives::Listed> OutputTree::List(const std::vector<std::string>& folder) {
  std::vector<archives::Listed> listed;
  const int dir = OpenExisting(root_, folder);
  if (dir < 0) return listed;
  DIR* d = OpenListing(dir);
  if (d) {
    while (const dirent* e = readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) listed.push_back({std::string(name), S_ISDIR(st.st_mode)});
    }
    closedir(d);
  }
  if (dir != root_) close(dir);
  return listed;
}

void OutputTree::RemoveAll() {
  if (file_ >= 0) close(file_);
  file_ = -1;
  RemoveContents(root_);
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
      const int next = openat(at, folder.c_str(), FolderFlags);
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
    const int up = openat(at, "..", FolderFlags);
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
