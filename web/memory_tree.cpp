#include "web/memory_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::web {
namespace {

// A part as a file system takes a C name: up to its first NUL byte.
std::string SystemName(const std::string& part) { return part.substr(0, part.find('\0')); }

}  // namespace

Made MemoryTree::Walk(const std::vector<std::string>& parts, size_t count, Folder** folder) {
  Folder* at = &top_;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = SystemName(parts[i]);
    if (name.empty()) {
      problem_ = "a name the file system cannot hold";
      return Made::Failed;
    }
    if (name.size() > MaxPartBytes) return Made::TooLong;
    if (at->Files.count(name)) return Made::UnderFile;
    auto& next = at->Folders[name];
    if (!next) {
      // Counted before it is made: a name of many parts makes many folders.
      if (foldersLeft_ == 0) {
        at->Folders.erase(name);
        return Made::TooManyFolders;
      }
      --foldersLeft_;
      next = std::make_unique<Folder>();
    }
    at = next.get();
  }
  *folder = at;
  return Made::Done;
}

Made MemoryTree::MakeFolder(const std::vector<std::string>& parts) {
  Folder* folder = nullptr;
  const Made made = Walk(parts, parts.size(), &folder);
  // The last part taken by a file: a second entry of that name.
  if (made == Made::UnderFile && !parts.empty() && Walk(parts, parts.size() - 1, &folder) == Made::Done)
    return Made::Exists;
  return made;
}

Made MemoryTree::CreateFile(const std::vector<std::string>& parts) {
  file_ = nullptr;
  if (parts.empty()) return Made::Exists;  // the top itself
  Folder* folder = nullptr;
  const Made made = Walk(parts, parts.size() - 1, &folder);
  if (made != Made::Done) return made;
  const std::string name = SystemName(parts.back());
  if (name.empty()) {
    problem_ = "a name the file system cannot hold";
    return Made::Failed;
  }
  if (name.size() > MaxPartBytes) return Made::TooLong;
  if (folder->Files.count(name) || folder->Folders.count(name)) return Made::Exists;
  file_ = &folder->Files[name];
  return Made::Done;
}

bool MemoryTree::Write(const uint8_t* data, size_t size) {
  if (!file_) {
    problem_ = "no file is open";
    return false;
  }
  file_->insert(file_->end(), data, data + size);
  return true;
}

bool MemoryTree::CloseFile() {
  file_ = nullptr;
  return true;
}

std::vector<archives::Listed> MemoryTree::List(const std::vector<std::string>& folder) {
  std::vector<archives::Listed> listed;
  const Folder* at = &top_;
  for (const std::string& part : folder) {
    const auto next = at->Folders.find(SystemName(part));
    if (next == at->Folders.end()) return listed;
    at = next->second.get();
  }
  for (const auto& [name, inner] : at->Folders) listed.push_back({name, true});
  for (const auto& [name, bytes] : at->Files) listed.push_back({name, false});
  return listed;
}

void MemoryTree::RemoveAll() {
  file_ = nullptr;
  top_.Folders.clear();
  top_.Files.clear();
}

bool MemoryTree::Save(const std::string& root) {
  problem_.clear();
  return SaveFolder(top_, root);
}

bool MemoryTree::SaveFolder(const Folder& folder, const std::string& path) {
  for (const auto& [name, inner] : folder.Folders) {
    const std::string inside = path + "/" + name;
    if (mkdir(inside.c_str(), 0700) != 0 || !SaveFolder(*inner, inside)) {
      if (problem_.empty()) problem_ = std::strerror(errno);
      return false;
    }
  }
  for (const auto& [name, bytes] : folder.Files) {
    const std::string file = path + "/" + name;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      problem_ = std::strerror(errno);
      return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        problem_ = n < 0 ? std::strerror(errno) : "the file system took no more";
        close(fd);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
      problem_ = std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace qx::web
