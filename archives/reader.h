#pragma once
// An archive of the DOS years read entry by entry, in the shape the
// unpacker takes from every reader: a name of bytes, a kind, encrypted or
// not; then the entry's data decoded into a Sink, its size and check tested.
// What an entry may become (names, kinds, limits) is not decided here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archives/stream.h"

namespace qx::archives {

enum class EntryKind { File, Folder, Symlink, HardLink, Device, Fifo, Socket, Other };

struct Entry {
  std::optional<std::string> Name;  // the bytes the archive holds; none when unreadable
  EntryKind Kind = EntryKind::File;
  bool Encrypted = false;
  std::string Method;  // the method as the format names it, for messages ("shrunk", "-lh1-")
  uint64_t Size = 0;   // as declared
};

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  enum class Step { Entry, End, Fault };
  // The next entry's header; Fault for a damaged one (Problem says how).
  virtual Step Next(Entry* entry) = 0;
  // The current entry's data into out. Once per entry, and never for an
  // encrypted one or one the caller skips (it need not be decoded at all).
  virtual Decoded Extract(Sink& out) = 0;
  // Why the last step failed, in words for a message (no names in it).
  virtual std::string Problem() const = 0;
  // The last step failed because the archive's own bytes could not be read
  // (not because they are damaged).
  virtual bool Unreadable() const { return false; }
  // Whether moving past an entry without Extract decodes its data anyway
  // (a library's solid block or compressed stream): then the caller
  // extracts every entry it skips too, so that its bytes count.
  virtual bool SkipDecodes() const { return false; }
};

enum class Format { Zip, Arc, Lzh, Arj, Zoo };

// The format bytes begins, by its first bytes or (ZIP, a self-extractor) by
// where its own records say it is; nothing when it is none of these.
std::optional<Format> DetectFormat(ArchiveBytes& bytes);

// A reader of bytes in format; bytes must outlive it.
std::unique_ptr<ArchiveReader> OpenArchive(Format format, ArchiveBytes& bytes);

}  // namespace qx::archives
