#include "archives/unpacking.h"

#include <string_view>

#include "archives/entry_name.h"
#include "messages/escape.h"
#include "names/dos_name_rules.h"

namespace qx::archives {
namespace {

// The words for why an entry's data could not be decoded.
std::string DecodeProblem(Decoded d, const ArchiveReader& reader, const Entry& entry) {
  switch (d) {
    case Decoded::Truncated: return "its data ends before its bytes do";
    case Decoded::Damaged: {
      // A library's reader has words of its own for what it found.
      const std::string said = reader.Problem();
      return said.empty() ? "its data is damaged" : said;
    }
    case Decoded::BadCheck: return "its data does not match its CRC";
    case Decoded::BadSize: return "its data does not make the size it declares";
    case Decoded::UnknownMethod: return "it is packed by a method QX does not read (" + entry.Method + ")";
    default: return reader.Problem();
  }
}

class Unpacking;

// The sink an entry's data is decoded into: counted against the limits,
// then written to the tree (or dropped, for an entry skipped).
class CountingSink final : public Sink {
 public:
  CountingSink(Unpacking& unpacking, UnpackTree* tree) : unpacking_(unpacking), tree_(tree) {}
  bool Write(const uint8_t* data, size_t size) override;
  bool TreeFailed() const { return treeFailed_; }

 private:
  Unpacking& unpacking_;
  UnpackTree* tree_;
  bool treeFailed_ = false;
};

class Unpacking {
 public:
  Unpacking(ArchiveReader& reader, UnpackTree& tree, const UnpackOptions& options)
      : reader_(reader), tree_(tree), options_(options), heapBefore_(options.HeapInUse ? options.HeapInUse() : 0) {}

  Result Run();
  // Counts bytes decoded; false (the unpack has failed) past a limit.
  bool Count(uint64_t n) {
    if (result_.Bytes + n > options_.Bounds.MaxBytes) {
      Fail(Status::TooLarge,
           Said(": unpacks to more than " + SizeText(options_.Bounds.MaxBytes) + ", the most QX unpacks"));
      return false;
    }
    result_.Bytes += n;
    return WithinMemory();
  }

 private:
  std::string Said(const std::string& rest) const { return "qx: " + options_.Pack + rest; }
  std::string Shown(std::string_view words) const { return ShownWords(words, options_.Text); }
  // Ends the unpack: removes all it made, keeps why.
  void Fail(Status status, std::string message) {
    if (failed_) return;
    failed_ = true;
    tree_.RemoveAll();
    result_.St = status;
    result_.Message = std::move(message);
  }
  void FailReading(const std::string& what) {
    if (reader_.Unreadable()) return Fail(Status::Unreadable, Said(": " + Shown(reader_.Problem())));
    Fail(Status::BadEntry, Said(": " + what + ": " + Shown(reader_.Problem())));
  }
  // False (the unpack has failed) when the decoders hold more memory than the bound.
  bool WithinMemory() {
    if (!options_.HeapInUse) return true;
    const size_t now = options_.HeapInUse();
    if (now <= heapBefore_ || now - heapBefore_ <= options_.Bounds.MaxHeap) return true;
    Fail(Status::TooMuchMemory,
         Said(": needs more than " + SizeText(options_.Bounds.MaxHeap) + " of memory to unpack, the most QX takes"));
    return false;
  }
  // Takes one entry; false when the unpack has failed.
  bool Take(const Entry& entry);
  // Decides what becomes of an entry: *parts set when it is a file to make;
  // false when the unpack has failed.
  bool Place(const Entry& entry, const std::vector<std::string>** parts);
  bool Extract(const Entry& entry, UnpackTree* into, const std::string& shown);
  // A part of the tree not made: skipped, or (false) the unpack fails.
  bool NotMade(Made made, const std::string& shown);

  ArchiveReader& reader_;
  UnpackTree& tree_;
  const UnpackOptions& options_;
  const size_t heapBefore_;  // what the process held before the unpack began
  EntryName name_;
  bool failed_ = false;
  Result result_;
};

bool CountingSink::Write(const uint8_t* data, size_t size) {
  if (!unpacking_.Count(size)) return false;
  if (tree_ && !tree_->Write(data, size)) {
    treeFailed_ = true;
    return false;
  }
  return true;
}

Result Unpacking::Run() {
  std::string last;  // the last entry read, for a fault in the next header
  while (true) {
    Entry entry;
    const ArchiveReader::Step step = reader_.Next(&entry);
    if (step == ArchiveReader::Step::End) break;
    if (step == ArchiveReader::Step::Fault) {
      FailReading(last.empty() ? "cannot read its first entry" : "cannot read the entry after " + last);
      return result_;
    }
    if (!WithinMemory()) return result_;
    if (++result_.Entries > options_.Bounds.MaxEntries) {
      Fail(Status::TooManyEntries,
           Said(": holds more than " + std::to_string(options_.Bounds.MaxEntries) + " entries, the most QX unpacks"));
      return result_;
    }
    last = entry.Name ? EscapeForTerminal(*entry.Name, options_.Text) : "of an unreadable name";
    if (!Take(entry)) return result_;
  }
  const auto issue = FindIssueFolder(tree_);
  if (!issue) {
    // An archive of encrypted entries only says so: its issue is there, locked.
    const uint64_t locked = result_.Skips.Of(SkipReason::Encrypted);
    if (locked > 0 && locked == result_.Entries) {
      Fail(Status::NoIssue,
           "qx: no issue found in " + options_.Pack + ": " +
               (locked == 1 ? "its one entry is" : "all its " + std::to_string(locked) + " entries are") +
               " encrypted, and QX reads no encrypted entry");
    } else {
      Fail(Status::NoIssue, "qx: no issue found in " + options_.Pack);
    }
    return result_;
  }
  result_.IssueFolder = *issue;
  return result_;
}

bool Unpacking::Take(const Entry& entry) {
  const std::vector<std::string>* parts = nullptr;
  if (!Place(entry, &parts) || failed_) return false;
  const std::string shown = entry.Name ? EscapeForTerminal(*entry.Name, options_.Text) : "";
  if (parts) {
    const Made made = tree_.CreateFile(*parts);
    if (made != Made::Done) {
      if (!NotMade(made, shown)) return false;
    } else {
      const bool extracted = Extract(entry, &tree_, shown);
      if (!tree_.CloseFile() && extracted) {
        Fail(Status::CannotWrite, Said(": cannot unpack " + shown + ": " + tree_.Problem()));
        return false;
      }
      return extracted;
    }
  }
  // A skipped entry: an encrypted one cannot be decoded; any other is when
  // the reader would decode it anyway to reach the next entry.
  if (entry.Encrypted || entry.Kind == EntryKind::Folder || !reader_.SkipDecodes()) return true;
  return Extract(entry, nullptr, shown);
}

bool Unpacking::Extract(const Entry& entry, UnpackTree* into, const std::string& shown) {
  CountingSink sink(*this, into);
  const Decoded d = reader_.Extract(sink);
  if (failed_) return false;
  if (sink.TreeFailed()) {
    Fail(Status::CannotWrite, Said(": cannot unpack " + shown + ": " + tree_.Problem()));
    return false;
  }
  if (d == Decoded::Ok) return true;
  // A skipped entry's damage is the next header's to tell.
  if (!into) return true;
  if (d == Decoded::ReadError && reader_.Unreadable()) {
    Fail(Status::Unreadable, Said(": " + Shown(reader_.Problem())));
    return false;
  }
  Fail(Status::BadEntry, Said(": cannot read the entry " + shown + ": " + Shown(DecodeProblem(d, reader_, entry))));
  return false;
}

bool Unpacking::Place(const Entry& entry, const std::vector<std::string>** parts) {
  Skipped& skips = result_.Skips;
  if (!entry.Name) {
    skips.Add(SkipReason::Unreadable);
    return true;
  }
  switch (entry.Kind) {
    case EntryKind::File:
    case EntryKind::Folder: break;
    case EntryKind::Symlink: skips.Add(SkipReason::Symlink); return true;
    case EntryKind::HardLink: skips.Add(SkipReason::HardLink); return true;
    case EntryKind::Device: skips.Add(SkipReason::Device); return true;
    case EntryKind::Fifo: skips.Add(SkipReason::Fifo); return true;
    case EntryKind::Socket: skips.Add(SkipReason::Socket); return true;
    case EntryKind::Other: skips.Add(SkipReason::OtherKind); return true;
  }
  if (entry.Encrypted) {
    skips.Add(SkipReason::Encrypted);
    return true;
  }
  name_ = SplitEntryName(*entry.Name);
  switch (name_.Fault) {
    case NameFault::None: break;
    case NameFault::Absolute: skips.Add(SkipReason::Absolute); return true;
    case NameFault::Drive: skips.Add(SkipReason::Drive); return true;
    case NameFault::DotDot: skips.Add(SkipReason::DotDot); return true;
    case NameFault::TooLong: skips.Add(SkipReason::TooLong); return true;
  }
  // DOS archivers mark a folder by its name's last '\' only.
  if (entry.Kind == EntryKind::Folder || name_.NamesFolder) {
    if (name_.Components.empty()) return true;  // the top itself
    const Made made = tree_.MakeFolder(name_.Components);
    return made == Made::Done || NotMade(made, EscapeForTerminal(*entry.Name, options_.Text));
  }
  if (name_.Components.empty()) {
    skips.Add(SkipReason::Unreadable);
    return true;
  }
  *parts = &name_.Components;
  return true;
}

bool Unpacking::NotMade(Made made, const std::string& shown) {
  switch (made) {
    case Made::Done: return true;
    case Made::Exists: result_.Skips.Add(SkipReason::Repeated); return true;
    case Made::UnderFile: result_.Skips.Add(SkipReason::UnderFile); return true;
    case Made::TooLong: result_.Skips.Add(SkipReason::TooLong); return true;
    case Made::Outside: result_.Skips.Add(SkipReason::Outside); return true;
    case Made::TooManyFolders:
      Fail(Status::TooManyFolders,
           Said(": makes more than " + std::to_string(options_.Bounds.MaxFolders) + " folders, the most QX unpacks"));
      return false;
    case Made::Failed:
      Fail(Status::CannotWrite, Said(": cannot unpack " + shown + ": " + tree_.Problem()));
      return false;
  }
  return false;
}

}  // namespace

std::string ShownWords(std::string_view words, Charset text) {
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.remove_suffix(1);
  return EscapeForTerminal(words, text);
}

std::string SizeText(uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

namespace {

// What a folder holds, for where the issue is.
struct Listing {
  bool Main = false;     // a file main.kvr, in any case
  bool Control = false;  // a file control.kvr, in any case
  std::vector<std::string> Folders;
};

Listing ListOf(UnpackTree& tree, const std::vector<std::string>& folder) {
  Listing l;
  for (const Listed& e : tree.List(folder)) {
    if (e.Folder) {
      l.Folders.push_back(e.Name);
    } else {
      l.Main = l.Main || SameDosName(e.Name, MainFileName);
      l.Control = l.Control || SameDosName(e.Name, ControlFileName);
    }
  }
  return l;
}

}  // namespace

std::optional<std::string> FindIssueFolder(UnpackTree& tree) {
  const Listing top = ListOf(tree, {});
  if (top.Main) return ".";
  // An issue packed with its folder: files beside it (FILE_ID.DIZ) do not count.
  if (top.Folders.size() == 1) {
    const Listing in = ListOf(tree, {top.Folders[0]});
    if (in.Main || in.Control) return top.Folders[0];
  }
  if (top.Control) return ".";
  return std::nullopt;
}

Result Unpack(ArchiveReader& reader, UnpackTree& tree, const UnpackOptions& options) {
  return Unpacking(reader, tree, options).Run();
}

}  // namespace qx::archives
