#pragma once
// The shapes every decoder and archive reader here shares. An archive is
// read by offset from ArchiveBytes (a file in the terminal, memory in the
// page); an entry's packed data comes through an Input, a bounded window of
// it; decoded bytes go to a Sink, which may refuse more (a limit reached).
// Nothing here makes a system call.
#include <cstddef>
#include <cstdint>

namespace qx::archives {

class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  virtual uint64_t Size() const = 0;
  // Up to size bytes at offset into buffer: how many (fewer only at the
  // end), or -1 when the bytes cannot be read.
  virtual int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t size) = 0;
};

// An archive held in memory (the page's, a test's).
class MemoryBytes final : public ArchiveBytes {
 public:
  MemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t size) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Where decoded bytes go. Write returns false to stop the decoder: the sink
// knows why (a limit, a write error) and says so itself.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// How a decode ended.
enum class Decoded {
  Ok,
  Stopped,        // the sink refused more
  Truncated,      // the packed data ended before the entry's bytes did
  Damaged,        // a table, a code or a distance that cannot be
  BadCheck,       // the bytes decoded, but their CRC is not the one stored
  BadSize,        // the bytes decoded are not as many as the entry declares
  UnknownMethod,  // a method this library does not decode
  ReadError,      // the archive itself could not be read
};

// The packed bytes of one entry: length bytes of an archive from offset,
// read through a buffer of its own. Past its end Byte gives -1, so a
// decoder reading a truncated stream sees an end, never another entry.
class Input {
 public:
  Input(ArchiveBytes& bytes, uint64_t offset, uint64_t length) : bytes_(bytes), next_(offset), left_(length) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The next byte, or -1 at the end (or a read error: see Failed).
  int Byte() {
    if (at_ == end_ && !Fill()) return -1;
    return buffer_[at_++];
  }
  // Up to size bytes into out: how many (fewer only at the end).
  size_t Read(uint8_t* out, size_t size);
  bool Failed() const { return failed_; }
  // Bytes handed out so far.
  uint64_t Consumed() const { return consumed_ - (end_ - at_); }
  // Bytes not yet handed out.
  uint64_t Left() const { return left_ + (end_ - at_); }

 private:
  bool Fill();
  static constexpr size_t BufferSize = 16 * 1024;
  ArchiveBytes& bytes_;
  uint64_t next_;          // the archive's offset of the next fill
  uint64_t left_;          // bytes of the window not yet filled
  uint64_t consumed_ = 0;  // bytes filled so far
  size_t at_ = 0, end_ = 0;
  bool failed_ = false;
  uint8_t buffer_[BufferSize];
};

// A decoder's way out for its bytes: kept in a buffer, handed to the sink
// when it fills and at Flush, and counted against the size the entry
// declares (a decoder of a method with no end mark stops at Left() == 0).
class Output {
 public:
  Output(Sink& sink, uint64_t size) : sink_(sink), left_(size) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // False when the sink has refused more (the decoder stops, Stopped).
  bool Put(uint8_t b) {
    buffer_[used_++] = b;
    --left_;
    return used_ < BufferSize || Flush();
  }
  bool Put(const uint8_t* data, size_t size);
  bool Flush();
  uint64_t Left() const { return left_; }
  bool Refused() const { return refused_; }

 private:
  static constexpr size_t BufferSize = 32 * 1024;
  Sink& sink_;
  uint64_t left_;
  size_t used_ = 0;
  bool refused_ = false;
  uint8_t buffer_[BufferSize];
};

}  // namespace qx::archives
