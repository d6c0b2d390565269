#pragma once
// The page's unpacking tree: folders and files held in memory while an
// archive is read, so that a refused archive leaves nothing behind; once it
// is unpacked, Save copies it into the module's file system. A part longer
// than a file system's 255 bytes is refused as the terminal's system
// refuses it, so that the same archive unpacks to the same tree in both.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archives/unpacking.h"

namespace qx::web {

using archives::Made;

class MemoryTree final : public archives::UnpackTree {
 public:
  // At most maxFolders folders are made, those a file's name implies included.
  explicit MemoryTree(uint64_t maxFolders) : foldersLeft_(maxFolders) {}

  Made MakeFolder(const std::vector<std::string>& parts) override;
  Made CreateFile(const std::vector<std::string>& parts) override;
  bool Write(const uint8_t* data, size_t size) override;
  bool CloseFile() override;
  std::string Problem() const override { return problem_; }
  std::vector<archives::Listed> List(const std::vector<std::string>& folder) override;
  void RemoveAll() override;

  // Writes every folder and file under the folder root (which exists);
  // false, with Problem saying why, when the file system refuses one.
  bool Save(const std::string& root);

  static constexpr size_t MaxPartBytes = 255;

 private:
  struct Folder {
    std::map<std::string, std::unique_ptr<Folder>> Folders;
    std::map<std::string, std::vector<uint8_t>> Files;
  };
  // The folder of parts[0, count), made as needed.
  Made Walk(const std::vector<std::string>& parts, size_t count, Folder** folder);
  bool SaveFolder(const Folder& folder, const std::string& path);

  Folder top_;
  uint64_t foldersLeft_;
  std::vector<uint8_t>* file_ = nullptr;  // the file being written
  std::string problem_;
};

}  // namespace qx::web
