#pragma once
// Reads an archive through the archive library: only the formats QX
// unpacks and the compressions the library does itself, from a descriptor
// (no file is ever opened by a name the archive holds).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct archive;

namespace qx::unpack {

enum class EntryKind { kFile, kFolder, kSymlink, kHardLink, kDevice, kFifo, kSocket, kOther };

struct PackEntry {
  std::optional<std::string> Name;  // the bytes the archive holds; none when unreadable
  EntryKind Kind = EntryKind::kOther;
  bool Encrypted = false;
};

class PackReader {
 public:
  // fd: the archive, open for reading, not owned. Use on one thread: the
  // reader sets that thread's character type locale while it lives.
  explicit PackReader(int fd);
  ~PackReader();
  PackReader(const PackReader&) = delete;
  PackReader& operator=(const PackReader&) = delete;

  enum class Opened { kOk, kNotAnArchive, kDamaged, kReadError };
  Opened Open();

  enum class Step { kEntry, kEnd, kFault };
  Step Next(PackEntry* entry);
  // The current entry's data: > 0 bytes, 0 at its end, < 0 a fault.
  ssize_t Read(char* buffer, size_t size);

  // Why the last step failed: the pack's read error, or the library's word.
  std::string Problem() const;
  // The errno of a failed read of the pack itself, 0 if none failed.
  int ReadErrno() const { return read_errno_; }

 private:
  static ssize_t ReadBlock(struct archive*, void* self, const void** block);
  static int64_t Skip(struct archive*, void* self, int64_t request);
  static int64_t Seek(struct archive*, void* self, int64_t offset, int whence);

  int fd_;
  struct archive* archive_;
  std::vector<char> block_;
  int read_errno_ = 0;
  void* previous_locale_;
};

}  // namespace qx::unpack
