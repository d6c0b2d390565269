#pragma once
// Makes folders and files under a directory, given as a descriptor, part by
// part with openat and mkdirat: a part is never followed as a link, so
// nothing can land outside it. Folders are made 0700 and files 0600.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::unpack {

enum class Made {
  kDone,
  kExists,          // the name is taken (by an earlier entry)
  kUnderFile,       // a part that must be a folder is a file
  kTooLong,         // the file system refuses a part's length
  kOutside,         // a part is a link (or otherwise cannot be walked into safely)
  kTooManyFolders,  // one more folder than the tree may make
  kFailed,          // any other error: errno is in Error
};

class OutputTree {
 public:
  // root: an open directory, not owned; at most maxFolders folders are made under it.
  explicit OutputTree(int root, uint64_t maxFolders = UINT64_MAX) : root_(root), foldersLeft_(maxFolders) {}

  // The folder of parts, and every folder above it.
  Made MakeFolder(const std::vector<std::string>& parts);
  // A new file of parts (its folders made as needed), open for writing in *fd.
  Made CreateFile(const std::vector<std::string>& parts, int* fd);
  int Error() const { return error_; }

 private:
  // Opens (making as needed) the folder of parts[0, count).
  Made OpenFolder(const std::vector<std::string>& parts, size_t count, int* fd);
  int root_;
  uint64_t foldersLeft_;
  int error_ = 0;
};

// Removes everything under the directory dir, leaving it empty; false when
// something could not be removed.
bool RemoveContents(int dir);

}  // namespace qx::unpack
