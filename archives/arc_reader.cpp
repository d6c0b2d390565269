#include "archives/arc_reader.h"

#include <algorithm>
#include <optional>
#include <string>

#include "archives/arc_methods.h"
#include "archives/crc.h"
#include "archives/extract.h"
#include "archives/header_fields.h"

namespace qx::archives {
namespace {

constexpr uint8_t HeaderMark = 0x1A;
constexpr size_t NameBytes = 13;
constexpr size_t FullHeader = 29;
constexpr size_t ShortHeader = 25;  // method 1's: no original size
constexpr int LastKnownMethod = 11;
constexpr int FirstRecord = 20;
constexpr int LastRecord = 39;

size_t NameLength(const uint8_t* name) {
  return static_cast<size_t>(std::find(name, name + NameBytes, 0) - name);  // NameBytes when no NUL
}

class ArcReader final : public ArchiveReader {
 public:
  explicit ArcReader(ArchiveBytes& bytes) : bytes_(bytes) {}
  Step Next(Entry* entry) override;
  Decoded Extract(Sink& out) override;
  std::string Problem() const override { return problem_; }
  bool Unreadable() const override { return unreadable_; }

 private:
  Step Fail(const char* why) {
    problem_ = why;
    finished_ = Step::Fault;
    return Step::Fault;
  }

  ArchiveBytes& bytes_;
  uint64_t at_ = 0;  // the next header
  std::optional<Step> finished_;
  std::string problem_;
  bool unreadable_ = false;
  // The entry last listed, until it is extracted.
  bool current_ = false;
  int method_ = 0;
  PackedData data_;
};

ArchiveReader::Step ArcReader::Next(Entry* entry) {
  current_ = false;
  if (finished_) return *finished_;
  const uint64_t total = bytes_.Size();
  // Each record stepped over moves on by a header at least, so this ends.
  for (;;) {
    uint8_t h[FullHeader];
    const size_t want = static_cast<size_t>(std::min<uint64_t>(FullHeader, total > at_ ? total - at_ : 0));
    const int64_t got = bytes_.ReadAt(at_, h, want);
    if (got != static_cast<int64_t>(want)) {
      unreadable_ = true;
      return Fail("the archive could not be read");
    }
    if (want < 2) return Fail("the archive ends without its end mark");
    if (h[0] != HeaderMark) return Fail("a header does not begin with its mark");
    const int method = h[1];
    if (method == 0) {
      finished_ = Step::End;
      return Step::End;
    }
    if (method > LastRecord) return Fail("a header names a method that ARC and PAK never wrote");
    const size_t length = method == 1 ? ShortHeader : FullHeader;
    if (want < length) return Fail("a header runs past the end of the archive");
    const uint64_t data = at_ + length;
    const uint64_t packed = Le32(h + 15);
    if (packed > total - data) return Fail("an entry's packed data runs past the end of the archive");
    at_ = data + packed;
    if (method >= FirstRecord) continue;  // a comment, a folder: nothing to list here
    // Methods 12 to 19 (none seen) are listed: their Extract is UnknownMethod.

    *entry = Entry{};
    const size_t nameLength = NameLength(h + 2);
    if (nameLength > 0 && nameLength < NameBytes) entry->Name = std::string(h + 2, h + 2 + nameLength);
    entry->Method = ArcMethodName(method);
    entry->Size = method == 1 ? packed : Le32(h + 25);
    current_ = true;
    method_ = method;
    data_ = {data, packed, entry->Size, Le16(h + 23)};
    return Step::Entry;
  }
}

Decoded ArcReader::Extract(Sink& out) {
  if (!current_) return Decoded::ReadError;  // no entry listed, or this one taken already
  current_ = false;
  const Decoded result =
      DecodeChecked<Crc16>(bytes_, data_, out, [this](Input& in, Output& o) { return DecodeArc(in, o, method_); });
  // Next saw all of the packed bytes in the archive, so a stream that ends
  // early holds fewer bytes than the header declares.
  return result == Decoded::Truncated ? Decoded::BadSize : result;
}

}  // namespace

bool LooksLikeArc(ArchiveBytes& bytes) {
  uint8_t h[FullHeader];
  const int64_t got = bytes.ReadAt(0, h, sizeof h);
  if (got < 2 || h[0] != HeaderMark) return false;
  const int method = h[1];
  if (method == 0) return true;  // an archive of nothing
  const bool written = (method >= 1 && method <= LastKnownMethod) || (method >= FirstRecord && method <= LastRecord);
  if (!written || got < static_cast<int64_t>(method == 1 ? ShortHeader : FullHeader)) return false;
  const size_t length = NameLength(h + 2);
  if (length == NameBytes || (length == 0 && method < FirstRecord)) return false;
  return std::all_of(h + 2, h + 2 + length, [](uint8_t c) { return c >= 0x20 && c != 0x7F; });
}

std::unique_ptr<ArchiveReader> OpenArc(ArchiveBytes& bytes) { return std::make_unique<ArcReader>(bytes); }

}  // namespace qx::archives
