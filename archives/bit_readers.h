#pragma once
// The packed bits of the decoders here, in either order, read through a
// 64-bit buffer. Past the end of the input they read zeros and count them,
// so that a code near the end may look ahead of the last byte and a
// decoder learns of the end only if it uses one: Overrun tells when it did.
#include <cstdint>

#include "archives/stream.h"

namespace qx::archives {

// How in ended: read to its end, or failed to be read.
inline Decoded EndOf(const Input& in) { return in.Failed() ? Decoded::ReadError : Decoded::Truncated; }

// The next byte of in; past its end a zero, counted in padding.
inline uint64_t PaddedByte(Input& in, int& padding) {
  const int b = in.Byte();
  if (b >= 0) return static_cast<uint64_t>(b);
  padding += 8;
  return 0;
}

// First bit the lowest of its byte: ZIP's PKZIP 1.x methods (shrunk,
// reduced, imploded).
class LsbBits {
 public:
  explicit LsbBits(Input& in) : in_(in) {}
  // The next n bits (up to 31), not taken.
  uint32_t Peek(int n) {
    if (count_ < n) Fill();
    return static_cast<uint32_t>(bits_ & ((1u << n) - 1));
  }
  // n bits Peek has shown.
  void Drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }
  uint32_t Take(int n) {
    const uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  bool Overrun() const { return count_ < padding_; }
  Decoded Ended() const { return EndOf(in_); }

 private:
  void Fill() {
    for (; count_ <= 56; count_ += 8) bits_ |= PaddedByte(in_, padding_) << count_;
  }

  Input& in_;
  uint64_t bits_ = 0;
  int count_ = 0;
  int padding_ = 0;
};

// First bit the highest of its byte: the LZH family (and ARJ and ZOO,
// which share its coding).
class LzhBits {
 public:
  explicit LzhBits(Input& in) : in_(in) {}
  // At least 57 bits to take: enough for any one code with its extra bits.
  void Fill() {
    for (; count_ <= 56; count_ += 8) buffer_ |= PaddedByte(in_, padding_) << (56 - count_);
  }
  // 1 to 32 bits, as many as are there.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(buffer_ >> (64 - n)); }
  void Skip(int n) {
    buffer_ <<= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  int Count() const { return count_; }
  bool Overrun() const { return count_ < padding_; }
  Decoded Ended() const { return EndOf(in_); }

 private:
  Input& in_;
  uint64_t buffer_ = 0;
  int count_ = 0;
  int padding_ = 0;
};

}  // namespace qx::archives
