#pragma once
// What the archive tests share: the little-endian fields, CRCs and low-first
// bits the formats are written in; a sink that keeps what a decoder gives;
// texts to pack; every entry of a reader listed; and the programs that read
// and write archives independently, run from PATH.
//
// The writers of bytes and bits are inline and need nothing of GoogleTest:
// the encoders, which the benchmarks build too, use them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archives/crc.h"
#include "archives/reader.h"
#include "archives/stream.h"

namespace qx::test {

// ---- Bytes ----

// The n low bytes of v, lowest first.
inline std::string Le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}
inline void PutLe(std::string& s, uint64_t v, int n) { s += Le(v, n); }
inline uint64_t GetLe(const std::string& s, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s.at(at + static_cast<size_t>(i)));
  return v;
}
inline void SetLe(std::string& s, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.at(at + static_cast<size_t>(i)) = static_cast<char>(v >> (8 * i) & 0xFF);
}

inline uint32_t Crc32Of(const std::string& s) {
  archives::Crc32 c;
  c.Add(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return c.Value();
}
inline uint16_t Crc16Of(const std::string& s) {
  archives::Crc16 c;
  c.Add(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return c.Value();
}

inline archives::MemoryBytes BytesOf(const std::string& s) {
  return archives::MemoryBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Bits written to the lowest free bit of each byte first, as ZIP's methods,
// deflate, ZOO's LZW and ARC's LZW of 9 bits and more store them.
class LsbBitWriter {
 public:
  // The n low bits of value (n at most 32), lowest first.
  LsbBitWriter& Put(uint64_t value, int n) {
    bits_ |= (value & ((uint64_t{1} << n) - 1)) << count_;
    for (count_ += n; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_.push_back(static_cast<char>(bits_ & 0xFF));
    return *this;
  }
  // A code of n bits, its top bit first, as Huffman and Shannon-Fano codes go.
  LsbBitWriter& Code(uint32_t code, int n) {
    uint32_t reversed = 0;
    for (int i = 0; i < n; ++i) reversed = reversed << 1 | (code >> i & 1);
    return Put(reversed, n);
  }
  // Each byte of s, as 8 bits from where the bits are.
  LsbBitWriter& PutBytes(const std::string& s) {
    for (const char c : s) Put(static_cast<uint8_t>(c), 8);
    return *this;
  }
  // Zero bits to the end of the byte, then s as it is.
  LsbBitWriter& Raw(const std::string& s) {
    if (count_ > 0) Put(0, 8 - count_);
    bytes_ += s;
    return *this;
  }
  // What is written, its last byte filled up with zeros.
  std::string Bytes() const { return count_ > 0 ? bytes_ + static_cast<char>(bits_ & 0xFF) : bytes_; }

 private:
  std::string bytes_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// ---- Decoding ----

// Takes what it is given, up to a limit past which it refuses, and counts
// all it was offered.
class StringSink final : public archives::Sink {
 public:
  explicit StringSink(uint64_t limit = UINT64_MAX) : limit_(limit) {}
  bool Write(const uint8_t* data, size_t size) override {
    offered_ += size;
    if (size > limit_ - Bytes.size()) return false;
    Bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  uint64_t Offered() const { return offered_; }
  std::string Bytes;

 private:
  uint64_t limit_;
  uint64_t offered_ = 0;
};

// An archive whose bytes cannot be read from failFrom on.
class FailingBytes final : public archives::ArchiveBytes {
 public:
  explicit FailingBytes(std::string bytes, uint64_t failFrom = 0) : bytes_(std::move(bytes)), failFrom_(failFrom) {}
  uint64_t Size() const override { return bytes_.size(); }
  int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t size) override;

 private:
  std::string bytes_;
  uint64_t failFrom_;
};

// The status's name, for messages.
std::string Named(archives::Decoded d);

using Decoder = std::function<archives::Decoded(archives::Input&, archives::Output&)>;

struct Decoding {
  archives::Decoded Status;
  std::string Bytes;  // what the sink took
  uint32_t Crc;       // of all the sink was offered
  uint64_t Left;      // of the declared size
};

// decode over packed, size bytes declared, into a sink that takes limit
// bytes; its output flushed after, which makes an Ok Stopped when the sink
// refuses. The sink offered more than size bytes fails the test.
Decoding DecodeString(const Decoder& decode, const std::string& packed, uint64_t size, uint64_t limit = UINT64_MAX);

struct Listed {
  archives::Entry E;
  archives::Decoded Status = archives::Decoded::Ok;  // of Extract, when it was called
  std::string Bytes;
};

struct Listing {
  std::vector<Listed> Entries;
  archives::ArchiveReader::Step Last = archives::ArchiveReader::Step::End;
  std::string Problem;  // the reader's, after the last step
  const Listed* Find(const std::string& name) const;
};

// Every entry reader lists, to its end or first fault (which must say
// why), each one not encrypted extracted.
Listing ListAll(archives::ArchiveReader& reader);

// ---- Data ----

// Text of the kind the issues hold: words, numbers and CR LF, different
// for each seed.
std::string Text(size_t size, uint32_t seed);
std::string Noise(size_t size, uint32_t seed);

// ---- Files and programs ----

std::string ReadFile(const std::filesystem::path& path);
// Writes bytes to path, making its folders first.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

bool OnPath(const std::string& program);

struct ToolRun {
  int Status = -1;  // as RunTool gives it
  std::string Out;  // what it wrote to its standard output
};

// Runs a program from PATH (in directory, if one is given) as RunTool does,
// keeping its standard output.
ToolRun RunToolOutput(const std::vector<std::string>& args, const std::string& directory = "");
// Runs them all at once (a JVM starts slowly) and waits for every one.
std::vector<ToolRun> RunToolsOutput(const std::vector<std::vector<std::string>>& commands);

}  // namespace qx::test
