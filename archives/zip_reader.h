#pragma once
// ZIP archives as PKZIP and its successors wrote them: found by the end of
// central directory record at the end (ZIP64's too), entries listed by the
// central directory, each entry's data after its local header. A
// self-extractor's stub before the archive is allowed for, whether or not
// its offsets were adjusted to count it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archives/reader.h"
#include "archives/stream.h"

namespace qx::archives {

// An end of central directory record is there (after a stub too).
bool LooksLikeZip(ArchiveBytes& bytes);

// Whether Extract decodes entries of this method number (0 to 6, 8, 9):
// a ZIP whose entries use others (bzip2, LZMA, PPMd...) is for another reader.
bool DecodesZipMethod(int method);

// The method in words, for messages: "deflated", "reduced (factor 2)", "method 19".
std::string ZipMethodName(int method);

class ZipReader final : public ArchiveReader {
 public:
  // bytes must outlive the reader. An archive with no end record is found
  // out at the first Next (a Fault).
  explicit ZipReader(ArchiveBytes& bytes);
  Step Next(Entry* entry) override;
  Decoded Extract(Sink& out) override;
  std::string Problem() const override { return problem_; }
  // The current entry's method number as stored (8 deflate, 12 bzip2...).
  int MethodNumber() const { return method_; }

 private:
  bool Locate();
  // Up to size bytes of the central directory at offset, through a cache.
  bool ReadDirectory(uint64_t offset, uint8_t* out, size_t size);
  Step Fault(const char* problem, bool lasting);

  ArchiveBytes& bytes_;
  std::string problem_;
  bool broken_ = false;       // no entry can be read any more
  uint64_t shift_ = 0;        // added to every offset (modulo 2^64): the stub not counted
  uint64_t entriesLeft_ = 0;  // of the central directory's count
  uint64_t nextRecord_ = 0;   // where the next central record is
  std::vector<uint8_t> cache_;
  uint64_t cacheStart_ = 0;
  size_t cacheSize_ = 0;
  // The current entry.
  bool ready_ = false;  // Extract may decode it
  bool encrypted_ = false;
  int method_ = -1;
  uint16_t flags_ = 0;
  uint32_t crc_ = 0;
  uint64_t packedSize_ = 0, size_ = 0, dataStart_ = 0;
};

// A ZipReader.
std::unique_ptr<ArchiveReader> OpenZip(ArchiveBytes& bytes);

}  // namespace qx::archives
