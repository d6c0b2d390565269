#include "unpack_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::test {

namespace fs = std::filesystem;

UnpackFixture::UnpackFixture() {
  fs::create_directory(parent);
  if (mkdir(dest.c_str(), 0700) != 0) throw std::runtime_error("mkdir");
  destFd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (destFd < 0) throw std::runtime_error("open");
}

UnpackFixture::~UnpackFixture() { close(destFd); }

unpack::Result UnpackFixture::Unpack(const std::string& bytes, const unpack::Limits& limits, const std::string& name) {
  scratch.Write(name, bytes);
  return unpack::Unpack(name, destFd, limits);
}

std::map<std::string, std::string> UnpackFixture::Tree() const {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dest)) {
    const std::string name = fs::relative(e.path(), dest).string();
    const fs::file_status s = e.symlink_status();
    if (fs::is_regular_file(s)) {
      tree[name] = scratch.Read(e.path().string()).value_or("(unreadable)");
    } else {
      tree[name] = fs::is_directory(s) ? "/" : "?";
    }
  }
  return tree;
}

void UnpackFixture::ExpectContained() const {
  size_t beside = 0;
  for (const auto& e : fs::directory_iterator(parent)) beside += e.path() != dest;
  EXPECT_EQ(beside, 0u) << "something landed outside the destination";
  for (const auto& e : fs::recursive_directory_iterator(dest)) {
    struct stat st;
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777, 0600u) << e.path();
    } else if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777, 0700u) << e.path();
    } else {
      ADD_FAILURE() << e.path() << " is neither a file nor a folder";
    }
  }
}

}  // namespace qx::test
