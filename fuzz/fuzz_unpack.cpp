// The unpacker over arbitrary pack bytes, with small limits. Whatever the
// bytes: nothing is made outside the destination, only files (0600) and
// folders (0700), the limits hold and the bytes counted are the bytes on
// disk, a failed unpack leaves the destination empty, and so does cleanup.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archives/unpacking.h"
#include "unpack/listing.h"
#include "unpack/output_tree.h"
#include "unpack/unpacker.h"

namespace {

constexpr qx::unpack::Limits Bounds{256 * 1024, 64};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_unpack: %s\n", what);
  std::abort();
}

// A scratch folder of this process: the pack, and the parent of the destination.
const std::string& Scratch() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-fuzz-unpack-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("mkdtemp");
    return pattern;
  }();
  return path;
}

std::vector<std::string> Names(int dir) {
  std::vector<std::string> names;
  DIR* d = qx::unpack::OpenListing(dir);
  if (!d) Fail("cannot list a folder");
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

struct Count {
  uint64_t Files = 0;
  uint64_t Bytes = 0;
  uint64_t Folders = 0;
};

// Walks the whole tree without a descriptor per level (names may nest
// deeply): the folders still to see are kept by level, ".." leads back up.
Count Check(int root) {
  Count count;
  std::vector<std::vector<std::string>> pending;
  int at = fcntl(root, F_DUPFD_CLOEXEC, 0);
  while (true) {
    std::vector<std::string> folders;
    for (const std::string& name : Names(at)) {
      struct stat st;
      if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) Fail("cannot stat an entry");
      if (S_ISREG(st.st_mode)) {
        if ((st.st_mode & 07777) != 0600) Fail("a file not of mode 0600");
        ++count.Files;
        count.Bytes += static_cast<uint64_t>(st.st_size);
      } else if (S_ISDIR(st.st_mode)) {
        if ((st.st_mode & 07777) != 0700) Fail("a folder not of mode 0700");
        ++count.Folders;
        folders.push_back(name);
      } else {
        Fail("neither a file nor a folder was made");
      }
    }
    pending.push_back(std::move(folders));
    while (!pending.empty() && pending.back().empty()) {
      pending.pop_back();
      if (pending.empty()) break;
      const int up = openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(at);
      if (up < 0) Fail("cannot walk back up");
      at = up;
    }
    if (pending.empty()) break;
    const int down = openat(at, pending.back().back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (down < 0) Fail("cannot walk into a folder");
    pending.back().pop_back();
    close(at);
    at = down;
  }
  close(at);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx::unpack;
  const std::string pack = Scratch() + "/pack";
  const std::string parent = Scratch() + "/parent";
  const std::string dest = parent + "/dest";
  {
    const int fd = open(pack.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) Fail("cannot write the pack");
  }
  mkdir(parent.c_str(), 0700);
  if (mkdir(dest.c_str(), 0700) != 0) Fail("cannot make the destination");
  const int destFd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (destFd < 0 || parentFd < 0) Fail("cannot open the destination");

  const Result r = Unpack(pack, destFd, Bounds);

  if (Names(parentFd) != std::vector<std::string>{"dest"}) Fail("something was made outside the destination");
  const Count c = Check(destFd);
  if (c.Bytes > Bounds.MaxBytes) Fail("more bytes than the limit");
  if (c.Files > Bounds.MaxEntries) Fail("more files than the limit allows entries");
  if (r.Entries > Bounds.MaxEntries + 1) Fail("read on past the entry limit");
  if (r.St == Status::Unpacked) {
    // Counted as decoded: a skipped entry's data counts too, and is not written.
    if (c.Bytes > r.Bytes) Fail("more bytes written than counted");
    qx::unpack::OutputTree tree(destFd);
    if (qx::archives::FindIssueFolder(tree) != r.IssueFolder) Fail("the issue's folder is not where it was said to be");
    if (r.IssueFolder.empty() || r.IssueFolder.find('/') != std::string::npos) Fail("a bad issue folder");
    if (!r.Message.empty()) Fail("a message for a success");
  } else {
    if (c.Files + c.Folders != 0) Fail("a failed unpack left something behind");
    if (r.Message.empty()) Fail("a failure without a message");
    for (const char ch : r.Message)
      if (static_cast<unsigned char>(ch) < 32 || ch == 127) Fail("a control byte in a message");
  }
  if (!RemoveContents(destFd)) Fail("cleanup failed");
  if (!Names(destFd).empty()) Fail("cleanup left something");
  close(destFd);
  close(parentFd);
  if (rmdir(dest.c_str()) != 0) Fail("the destination is not empty after cleanup");
  return 0;
}
