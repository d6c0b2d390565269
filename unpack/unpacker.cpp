#include "unpack/unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "messages/escape.h"
#include "unpack/entry_name.h"
#include "unpack/foreign_archive.h"
#include "unpack/heap_use.h"
#include "unpack/issue_place.h"
#include "unpack/listing.h"
#include "unpack/output_tree.h"
#include "unpack/pack_reader.h"

namespace qx::unpack {
namespace {

constexpr size_t kChunk = 64 * 1024;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now, to see close's own error (a file's last data may fail there).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

std::string SizeText(uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool IsEmptyDirectory(int dir) {
  DIR* d = OpenListing(dir);
  if (!d) return false;
  bool empty = true;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") empty = false;
  }
  closedir(d);
  return empty;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One unpack: the pack's name for messages, the tree being made, the counts.
class Unpacking {
 public:
  Unpacking(const std::string& pack, int dest, const Limits& limits, TerminalText text)
      : text_(text),
        pack_(EscapeForTerminal(pack, text)),
        dest_(dest),
        limits_(limits),
        tree_(dest, limits.MaxFolders),
        buffer_(kChunk),
        heapBefore_(HeapInUse()) {}

  Result Run(const std::string& path);

 private:
  // Ends the unpack: removes all it made, keeps why.
  Result& Fail(Status status, std::string message) {
    RemoveContents(dest_);
    result_.St = status;
    result_.Message = std::move(message);
    return result_;
  }
  Result& FailReading(PackReader& reader, const std::string& what) {
    if (reader.ReadErrno()) return Fail(Status::kUnreadable, "qx: " + pack_ + ": " + reader.Problem());
    return Fail(Status::kBadEntry, "qx: " + pack_ + ": " + what + ": " + Shown(reader.Problem()));
  }
  std::string Shown(std::string_view bytes) const {
    // A library's words may end in a line end of their own.
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' '))
      bytes.remove_suffix(1);
    return EscapeForTerminal(bytes, text_);
  }
  // False (the unpack has failed) when the decoders hold more memory than the bound.
  bool WithinMemory() {
    const size_t now = HeapInUse();
    if (now <= heapBefore_ || now - heapBefore_ <= limits_.MaxHeap) return true;
    Fail(Status::kTooMuchMemory,
         "qx: " + pack_ + ": needs more than " + SizeText(limits_.MaxHeap) + " of memory to unpack, the most QX takes");
    return false;
  }
  // Counts bytes decoded against the limit; false (the unpack has failed) past it.
  bool Count(uint64_t n) {
    if (result_.Bytes + n > limits_.MaxBytes) {
      Fail(Status::kTooLarge,
           "qx: " + pack_ + ": unpacks to more than " + SizeText(limits_.MaxBytes) + ", the most QX unpacks");
      return false;
    }
    result_.Bytes += n;
    return true;
  }
  Result& FailWriting(const std::string& shown, int error) {
    return Fail(Status::kCannotWrite, "qx: " + pack_ + ": cannot unpack " + shown + ": " + std::strerror(error));
  }
  // Takes one entry; false when the unpack has failed.
  bool Take(PackReader& reader, const PackEntry& entry);
  // Decides what becomes of an entry: made (its data copied), or skipped.
  bool Place(PackReader& reader, const PackEntry& entry);
  // A skipped entry's data decoded and dropped, so that it counts too.
  bool Drain(PackReader& reader);
  bool CopyData(PackReader& reader, int out, const std::string& shown);
  // A part of the tree not made: skipped, or (false) the unpack fails.
  bool NotMade(Made made, const std::string& shown);

  const TerminalText text_;
  const std::string pack_;
  const int dest_;
  const Limits limits_;
  OutputTree tree_;
  std::vector<char> buffer_;
  const size_t heapBefore_;  // what the process held before the unpack began
  bool copied_ = false;      // the current entry's data has been read
  Result result_;
};

Result Unpacking::Run(const std::string& path) {
  if (!IsEmptyDirectory(dest_)) {
    // Nothing is removed: the directory holds what someone else put there.
    result_.St = Status::kBadDestination;
    result_.Message = "qx: the directory to unpack " + pack_ + " into is not an empty directory";
    return result_;
  }
  // O_NONBLOCK: a FIFO given as the pack must not hang the open.
  Descriptor pack(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (pack.Get() < 0) return Fail(Status::kUnreadable, "qx: " + pack_ + ": " + std::strerror(errno));
  struct stat st;
  if (fstat(pack.Get(), &st) != 0) return Fail(Status::kUnreadable, "qx: " + pack_ + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Fail(Status::kUnreadable, "qx: " + pack_ + ": " + std::strerror(EISDIR));
  const std::string not_read = "qx: " + pack_ + ": not a directory or an archive QX reads";
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return Fail(Status::kNotAnArchive, not_read);

  char head[kForeignHeadBytes];
  const ssize_t got = pread(pack.Get(), head, sizeof head, 0);
  if (got < 0) return Fail(Status::kUnreadable, "qx: " + pack_ + ": " + std::strerror(errno));
  if (const auto kind = ForeignArchiveKind(std::string_view(head, static_cast<size_t>(got)))) {
    return Fail(Status::kForeignArchive, "qx: " + pack_ + (*kind == "ZOO" ? ": a " : ": an ") + std::string(*kind) +
                                             " archive; unpack it with another tool and run: qx DIR");
  }

  PackReader reader(pack.Get());
  switch (reader.Open()) {
    case PackReader::Opened::kOk: break;
    case PackReader::Opened::kNotAnArchive: return Fail(Status::kNotAnArchive, not_read);
    case PackReader::Opened::kDamaged: return FailReading(reader, "cannot read its first entry");
    case PackReader::Opened::kReadError: return Fail(Status::kUnreadable, "qx: " + pack_ + ": " + reader.Problem());
  }
  std::string last;  // the last entry read, for a fault in the next header
  while (true) {
    PackEntry entry;
    const PackReader::Step step = reader.Next(&entry);
    if (step == PackReader::Step::kEnd) break;
    if (step == PackReader::Step::kFault) {
      return FailReading(reader, last.empty() ? "cannot read its first entry" : "cannot read the entry after " + last);
    }
    if (!WithinMemory()) return result_;
    if (++result_.Entries > limits_.MaxEntries) {
      return Fail(Status::kTooManyEntries, "qx: " + pack_ + ": holds more than " + std::to_string(limits_.MaxEntries) +
                                               " entries, the most QX unpacks");
    }
    last = entry.Name ? EscapeForTerminal(*entry.Name, text_) : "of an unreadable name";
    if (!Take(reader, entry)) return result_;
  }
  const auto issue = FindIssueFolder(dest_);
  if (!issue) return Fail(Status::kNoIssue, "qx: no issue found in " + pack_);
  result_.IssueFolder = *issue;
  return result_;
}

bool Unpacking::Take(PackReader& reader, const PackEntry& entry) {
  copied_ = false;
  if (!Place(reader, entry) || !WithinMemory()) return false;
  // An encrypted entry cannot be decoded; any other skipped one is, as the
  // library would decode it anyway to reach the next entry of a solid block.
  return copied_ || entry.Encrypted || Drain(reader);
}

bool Unpacking::Drain(PackReader& reader) {
  while (true) {
    const ssize_t n = reader.Read(buffer_.data(), buffer_.size());
    // A skipped entry's damage is the next header's to tell.
    if (n <= 0) return true;
    if (!Count(static_cast<uint64_t>(n)) || !WithinMemory()) return false;
  }
}

bool Unpacking::Place(PackReader& reader, const PackEntry& entry) {
  Skipped& skips = result_.Skips;
  if (!entry.Name) {
    skips.Add(SkipReason::kUnreadable);
    return true;
  }
  switch (entry.Kind) {
    case EntryKind::kFile:
    case EntryKind::kFolder: break;
    case EntryKind::kSymlink: skips.Add(SkipReason::kSymlink); return true;
    case EntryKind::kHardLink: skips.Add(SkipReason::kHardLink); return true;
    case EntryKind::kDevice: skips.Add(SkipReason::kDevice); return true;
    case EntryKind::kFifo: skips.Add(SkipReason::kFifo); return true;
    case EntryKind::kSocket: skips.Add(SkipReason::kSocket); return true;
    case EntryKind::kOther: skips.Add(SkipReason::kOtherKind); return true;
  }
  if (entry.Encrypted) {
    skips.Add(SkipReason::kEncrypted);
    return true;
  }
  const EntryName name = SplitEntryName(*entry.Name);
  switch (name.Fault) {
    case NameFault::kNone: break;
    case NameFault::kAbsolute: skips.Add(SkipReason::kAbsolute); return true;
    case NameFault::kDrive: skips.Add(SkipReason::kDrive); return true;
    case NameFault::kDotDot: skips.Add(SkipReason::kDotDot); return true;
    case NameFault::kTooLong: skips.Add(SkipReason::kTooLong); return true;
  }
  const std::string shown = EscapeForTerminal(*entry.Name, text_);
  // DOS archivers mark a folder by its name's last '\' only.
  if (entry.Kind == EntryKind::kFolder || name.NamesFolder) {
    if (name.Components.empty()) return true;  // the top itself
    const Made made = tree_.MakeFolder(name.Components);
    return made == Made::kDone || NotMade(made, shown);
  }
  if (name.Components.empty()) {
    skips.Add(SkipReason::kUnreadable);
    return true;
  }
  int fd = -1;
  const Made made = tree_.CreateFile(name.Components, &fd);
  if (made != Made::kDone) return NotMade(made, shown);
  Descriptor out(fd);
  if (!CopyData(reader, out.Get(), shown)) return false;
  if (!out.Close()) {
    FailWriting(shown, errno);
    return false;
  }
  return true;
}

bool Unpacking::CopyData(PackReader& reader, int out, const std::string& shown) {
  copied_ = true;
  while (true) {
    const ssize_t n = reader.Read(buffer_.data(), buffer_.size());
    if (n == 0) return true;
    if (n < 0) {
      FailReading(reader, "cannot read the entry " + shown);
      return false;
    }
    // Counted as decoded: what an entry declares is never trusted.
    if (!Count(static_cast<uint64_t>(n)) || !WithinMemory()) return false;
    if (!WriteAll(out, buffer_.data(), static_cast<size_t>(n))) {
      FailWriting(shown, errno);
      return false;
    }
  }
}

bool Unpacking::NotMade(Made made, const std::string& shown) {
  switch (made) {
    case Made::kDone: return true;
    case Made::kExists: result_.Skips.Add(SkipReason::kRepeated); return true;
    case Made::kUnderFile: result_.Skips.Add(SkipReason::kUnderFile); return true;
    case Made::kTooLong: result_.Skips.Add(SkipReason::kTooLong); return true;
    case Made::kOutside: result_.Skips.Add(SkipReason::kOutside); return true;
    case Made::kTooManyFolders:
      Fail(Status::kTooManyFolders, "qx: " + pack_ + ": makes more than " + std::to_string(limits_.MaxFolders) +
                                        " folders, the most QX unpacks");
      return false;
    case Made::kFailed: FailWriting(shown, tree_.Error()); return false;
  }
  return false;
}

}  // namespace

Result Unpack(const std::string& pack, int dest, const Limits& limits, TerminalText text) {
  return Unpacking(pack, dest, limits, text).Run(pack);
}

Result Unpack(const std::string& pack, int dest, const Limits& limits) {
  return Unpack(pack, dest, limits, LocaleTerminalText());
}

int ExitCode(Status status) {
  switch (status) {
    case Status::kUnpacked: return 0;
    case Status::kBadDestination: return 64;  // EX_USAGE
    case Status::kUnreadable:
    case Status::kNotAnArchive: return 66;  // EX_NOINPUT
    case Status::kForeignArchive:
    case Status::kTooLarge:
    case Status::kTooManyEntries:
    case Status::kTooManyFolders:
    case Status::kTooMuchMemory:
    case Status::kBadEntry:
    case Status::kNoIssue: return 65;      // EX_DATAERR
    case Status::kCannotWrite: return 73;  // EX_CANTCREAT
  }
  return 70;  // EX_SOFTWARE
}

}  // namespace qx::unpack
