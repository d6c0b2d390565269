#pragma once
// The two checks the archives of the DOS years store: CRC-32 (ZIP, ARJ) and
// CRC-16 (ARC, LZH, ZOO; polynomial 8005h, reflected, from 0).
#include <cstddef>
#include <cstdint>

#include "archives/stream.h"

namespace qx::archives {

class Crc32 {
 public:
  void Add(const uint8_t* data, size_t size);
  uint32_t Value() const { return ~state_; }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

class Crc16 {
 public:
  void Add(const uint8_t* data, size_t size);
  uint16_t Value() const { return state_; }

 private:
  uint16_t state_ = 0;
};

// A sink that passes bytes on to another, counting them and adding them to
// a check as they go: the container compares both with what it stored.
template <typename Check>
class CheckingSink final : public Sink {
 public:
  explicit CheckingSink(Sink& next) : next_(next) {}
  bool Write(const uint8_t* data, size_t size) override {
    check_.Add(data, size);
    count_ += size;
    return next_.Write(data, size);
  }
  auto Value() const { return check_.Value(); }
  uint64_t Count() const { return count_; }

 private:
  Sink& next_;
  Check check_;
  uint64_t count_ = 0;
};

}  // namespace qx::archives
