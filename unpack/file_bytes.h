#pragma once
// An archive file read by offset, for the readers of archives/.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "archives/stream.h"

namespace qx::unpack {

class FileBytes final : public archives::ArchiveBytes {
 public:
  // fd: open for reading, not owned; size: as fstat tells it.
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t size) override {
    while (true) {
      const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (n >= 0) return n;
      if (errno != EINTR) {
        error_ = errno;
        return -1;
      }
    }
  }
  // The errno of the last failed read, 0 when none failed.
  int Error() const { return error_; }

 private:
  int fd_;
  uint64_t size_;
  int error_ = 0;
};

}  // namespace qx::unpack
