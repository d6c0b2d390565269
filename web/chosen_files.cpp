#include "web/chosen_files.h"

#include <algorithm>

namespace qx::web {

void ChosenFiles::Add(std::optional<std::string> name, const uint8_t* data, size_t size) {
  files_.push_back({std::move(name), std::vector<uint8_t>(data, data + size)});
}

void ChosenFiles::Clear() {
  files_.clear();
  next_ = 0;
}

archives::ArchiveReader::Step ChosenFiles::Next(archives::Entry* entry) {
  if (next_ == files_.size()) return Step::End;
  const File& f = files_[next_++];
  *entry = archives::Entry{};
  entry->Name = f.Name;
  entry->Kind = archives::EntryKind::File;
  entry->Method = "stored";
  entry->Size = f.Bytes.size();
  return Step::Entry;
}

archives::Decoded ChosenFiles::Extract(archives::Sink& out) {
  if (next_ == 0) return archives::Decoded::ReadError;
  const std::vector<uint8_t>& bytes = files_[next_ - 1].Bytes;
  // In pieces, as a decoder hands them out, so that a limit stops it early.
  constexpr size_t Piece = 64 * 1024;
  for (size_t at = 0; at < bytes.size(); at += Piece)
    if (!out.Write(bytes.data() + at, std::min(Piece, bytes.size() - at))) return archives::Decoded::Stopped;
  return archives::Decoded::Ok;
}

}  // namespace qx::web
