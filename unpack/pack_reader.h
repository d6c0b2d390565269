#pragma once
// Reads an archive through the archive library: only the formats QX
// unpacks and the compressions the library does itself, from a descriptor
// (no file is ever opened by a name the archive holds).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "archives/reader.h"

struct archive;

namespace qx::unpack {

class PackReader final : public archives::ArchiveReader {
 public:
  // fd: the archive, open for reading, not owned. Use on one thread: the
  // reader sets that thread's character type locale while it lives.
  explicit PackReader(int fd);
  ~PackReader() override;
  PackReader(const PackReader&) = delete;
  PackReader& operator=(const PackReader&) = delete;

  enum class Opened { Ok, NotAnArchive, Damaged, ReadError };
  Opened Open();

  Step Next(archives::Entry* entry) override;
  archives::Decoded Extract(archives::Sink& out) override;
  // Why the last step failed: the pack's read error, or the library's word.
  std::string Problem() const override;
  bool Unreadable() const override { return readErrno_ != 0; }
  // The library decodes what it passes over of a solid block or a stream.
  bool SkipDecodes() const override { return true; }

  // The current entry's data: > 0 bytes, 0 at its end, < 0 a fault.
  ssize_t Read(char* buffer, size_t size);

 private:
  static ssize_t ReadBlock(struct archive*, void* self, const void** block);
  static int64_t Skip(struct archive*, void* self, int64_t request);
  static int64_t Seek(struct archive*, void* self, int64_t offset, int whence);

  int fd_;
  struct archive* archive_;
  std::vector<char> block_;  // the archive's bytes, lent to the library
  std::vector<char> data_;   // an entry's, as the library decodes them
  int readErrno_ = 0;
  void* previousLocale_;
};

}  // namespace qx::unpack
