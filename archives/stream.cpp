#include "archives/stream.h"

#include <algorithm>
#include <cstring>

namespace qx::archives {

int64_t MemoryBytes::ReadAt(uint64_t offset, uint8_t* buffer, size_t size) {
  if (offset >= size_) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  std::memcpy(buffer, data_ + offset, n);
  return static_cast<int64_t>(n);
}

bool Input::Fill() {
  if (left_ == 0 || failed_) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, BufferSize));
  const int64_t got = bytes_.ReadAt(next_, buffer_, want);
  if (got < 0) failed_ = true;
  if (got <= 0) {
    left_ = 0;
    return false;
  }
  next_ += static_cast<uint64_t>(got);
  left_ -= static_cast<uint64_t>(got);
  consumed_ += static_cast<uint64_t>(got);
  at_ = 0;
  end_ = static_cast<size_t>(got);
  return true;
}

size_t Input::Read(uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (at_ == end_ && !Fill()) break;
    const size_t n = std::min(size - done, end_ - at_);
    std::memcpy(out + done, buffer_ + at_, n);
    at_ += n;
    done += n;
  }
  return done;
}

bool Output::Put(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, BufferSize - used_);
    std::memcpy(buffer_ + used_, data, n);
    used_ += n;
    left_ -= n;
    data += n;
    size -= n;
    if (used_ == BufferSize && !Flush()) return false;
  }
  return true;
}

bool Output::Flush() {
  if (refused_) return false;
  if (used_ > 0 && !sink_.Write(buffer_, used_)) refused_ = true;
  used_ = 0;
  return !refused_;
}

}  // namespace qx::archives
