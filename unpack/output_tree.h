#pragma once
// Makes folders and files under a directory, given as a descriptor, part by
// part with openat and mkdirat: a part is never followed as a link, so
// nothing can land outside it. Folders are made 0700 and files 0600.
#include <cstdint>
#include <string>
#include <vector>

#include "archives/unpacking.h"

namespace qx::unpack {

using archives::Made;

class OutputTree final : public archives::UnpackTree {
 public:
  // root: an open directory, not owned; at most maxFolders folders are made under it.
  explicit OutputTree(int root, uint64_t maxFolders = UINT64_MAX) : root_(root), foldersLeft_(maxFolders) {}
  ~OutputTree() override;
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  Made MakeFolder(const std::vector<std::string>& parts) override;
  Made CreateFile(const std::vector<std::string>& parts) override;
  bool Write(const uint8_t* data, size_t size) override;
  bool CloseFile() override;
  std::string Problem() const override;
  std::vector<archives::Listed> List(const std::vector<std::string>& folder) override;
  void RemoveAll() override;

  int Error() const { return error_; }

 private:
  // Opens (making as needed) the folder of parts[0, count).
  Made OpenFolder(const std::vector<std::string>& parts, size_t count, int* fd);
  int root_;
  uint64_t foldersLeft_;
  int file_ = -1;  // the file being written
  int error_ = 0;
};

// Removes everything under the directory dir, leaving it empty; false when
// something could not be removed.
bool RemoveContents(int dir);

}  // namespace qx::unpack
