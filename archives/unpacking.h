#pragma once
// The one place that decides what an archive's entries may become,
// whichever reader read them: only folders and regular files, under the
// tree's top, within limits of bytes, entries, folders and memory; every
// other entry skipped and counted by why. The tree is the terminal's private
// directory or the page's memory; on any failure it is left empty. No system
// calls here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archives/reader.h"
#include "archives/skipped.h"
#include "messages/locale_charset.h"

namespace qx::archives {

struct Limits {
  uint64_t MaxBytes = uint64_t{256} << 20;  // decoded in all, kept or skipped, counted as decoded
  uint64_t MaxEntries = 10000;              // every entry the archive holds
  uint64_t MaxFolders = 1000;               // made, those an entry's name implies included
  uint64_t MaxHeap = uint64_t{64} << 20;    // the memory the unpack may take from the allocator
};

enum class Status {
  Unpacked,
  BadDestination,  // not an empty directory
  Unreadable,      // the pack cannot be opened or read
  NotAnArchive,    // nor one of the formats read
  TooLarge,        // more than Limits::MaxBytes
  TooManyEntries,  // more than Limits::MaxEntries
  TooManyFolders,  // more than Limits::MaxFolders
  TooMuchMemory,   // more than Limits::MaxHeap
  BadEntry,        // a damaged or truncated archive, or an entry packed by a method not read
  NoIssue,
  CannotWrite,  // the tree refused a folder or file, or its data
};

struct Result {
  Status St = Status::Unpacked;
  std::string Message;      // for a failure: one line, names escaped, no newline
  std::string IssueFolder;  // when unpacked: relative to the top, "." for the top itself
  Skipped Skips;
  uint64_t Bytes = 0;    // decoded
  uint64_t Entries = 0;  // read
};

// What a tree answers when asked to make a part of itself.
enum class Made {
  Done,
  Exists,          // the name is taken (by an earlier entry)
  UnderFile,       // a part that must be a folder is a file
  TooLong,         // the tree refuses a part's length
  Outside,         // a part is a link (or otherwise cannot be walked into safely)
  TooManyFolders,  // one more folder than the tree may make
  Failed,          // any other error: Problem says what
};

// A folder or a regular file a folder of the tree holds.
struct Listed {
  std::string Name;
  bool Folder = false;
};

class UnpackTree {
 public:
  virtual ~UnpackTree() = default;
  // The folder of parts, and every folder above it.
  virtual Made MakeFolder(const std::vector<std::string>& parts) = 0;
  // A new file of parts (its folders made as needed), open for Write until CloseFile.
  virtual Made CreateFile(const std::vector<std::string>& parts) = 0;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  virtual bool CloseFile() = 0;
  // Why the last call failed, in words.
  virtual std::string Problem() const = 0;
  // The folders and regular files in the folder of parts (none: the top).
  virtual std::vector<Listed> List(const std::vector<std::string>& folder) = 0;
  // Removes everything made, leaving the top empty.
  virtual void RemoveAll() = 0;
};

struct UnpackOptions {
  Limits Bounds;
  Charset Text = Charset::Ascii;      // what the terminal that shows the messages takes
  std::string Pack;                   // the pack's name as the messages show it, escaped already
  std::function<size_t()> HeapInUse;  // the memory the process holds; none: not checked
};

// The issue's folder in a tree an archive was unpacked into: its top when
// main.kvr is there; the one folder there when it holds main.kvr or
// control.kvr (files beside it, FILE_ID.DIZ say, do not count); the top
// when control.kvr is there; else none.
std::optional<std::string> FindIssueFolder(UnpackTree& tree);

// Reads every entry of reader into tree.
Result Unpack(ArchiveReader& reader, UnpackTree& tree, const UnpackOptions& options);

// A reader's words for a message: without the line end a library may end
// them in, escaped for the terminal that takes text.
std::string ShownWords(std::string_view words, Charset text);

// The words for a size: "256 MiB", "64 KiB", "1 byte".
std::string SizeText(uint64_t bytes);

}  // namespace qx::archives
