#pragma once
// A scratch directory for a test, made the current directory while it lives.
#include <filesystem>
#include <optional>
#include <string>

namespace qx::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  void Write(const std::string& name, const std::string& bytes);
  std::optional<std::string> Read(const std::string& name) const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace qx::test
