#include "archives/arj_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "archives/arj_fast.h"
#include "archives/crc.h"
#include "archives/extract.h"
#include "archives/header_fields.h"
#include "archives/lzh_static.h"

namespace qx::archives {
namespace {

constexpr uint8_t IdLow = 0x60, IdHigh = 0xEA;
constexpr size_t MaxHeaderSize = 2600;  // ARJ's own limit for a basic header
constexpr size_t MinFirstHeaderSize = 30;
// A self-extractor's program is far smaller than this, and holds few
// headers that look right until their CRC-32 is taken: the search gives up
// after that many (each costs a header's read).
constexpr uint64_t SearchLimit = 1024 * 1024;
constexpr int SearchCandidates = 256;

// Header flags.
constexpr uint8_t Garbled = 0x01;
constexpr uint8_t Volume = 0x04;        // continues in the next volume
constexpr uint8_t ExtendedFile = 0x08;  // began in the previous volume

// Offsets in the basic header.
constexpr size_t FirstHeaderSizeAt = 0, FlagsAt = 4, MethodAt = 5, FileTypeAt = 6;
constexpr size_t PackedSizeAt = 12, SizeAt = 16, CrcAt = 20;

// File types.
constexpr uint8_t BinaryFile = 0, TextFile = 1, CommentHeader = 2, Directory = 3;

constexpr LzhStaticShape ArjShape{26624, 17, 5};

// One basic header as read: its bytes, and where the next thing begins.
struct Header {
  uint8_t Bytes[MaxHeaderSize];
  size_t Size = 0;     // 0: the end of the archive
  uint64_t After = 0;  // past the header's CRC
};

enum class HeaderRead { Ok, End, Truncated, NotHeader, TooLarge, BadCrc, ReadError };

HeaderRead ReadHeader(ArchiveBytes& bytes, uint64_t offset, Header& h) {
  uint8_t head[4];
  const int64_t got = bytes.ReadAt(offset, head, sizeof head);
  if (got < 0) return HeaderRead::ReadError;
  if (got < 4) return HeaderRead::Truncated;
  if (head[0] != IdLow || head[1] != IdHigh) return HeaderRead::NotHeader;
  h.Size = Le16(head + 2);
  h.After = offset + 4;
  if (h.Size == 0) return HeaderRead::End;
  if (h.Size > MaxHeaderSize) return HeaderRead::TooLarge;
  uint8_t crc[4];
  const int64_t body = bytes.ReadAt(offset + 4, h.Bytes, h.Size);
  if (body < 0) return HeaderRead::ReadError;
  if (body < static_cast<int64_t>(h.Size) || !ReadExactly(bytes, offset + 4 + h.Size, crc, 4))
    return HeaderRead::Truncated;
  Crc32 check;
  check.Add(h.Bytes, h.Size);
  if (check.Value() != Le32(crc)) return HeaderRead::BadCrc;
  h.After = offset + 4 + h.Size + 4;
  return HeaderRead::Ok;
}

bool IsMainHeader(ArchiveBytes& bytes, uint64_t offset, Header& h) {
  return ReadHeader(bytes, offset, h) == HeaderRead::Ok && h.Bytes[FirstHeaderSizeAt] >= MinFirstHeaderSize &&
         h.Bytes[FirstHeaderSizeAt] <= h.Size && h.Bytes[FileTypeAt] == CommentHeader;
}

// The fields of a main header that are cheap to test: p is at its id.
bool LooksLikeMainHeader(const uint8_t* p) {
  const size_t size = Le16(p + 2);
  const uint8_t first = p[4 + FirstHeaderSizeAt];
  return size > 0 && size <= MaxHeaderSize && first >= MinFirstHeaderSize && first <= size &&
         p[4 + FileTypeAt] == CommentHeader;
}

// The main header's offset: at the start, or the first in a self-extractor.
std::optional<uint64_t> FindMainHeader(ArchiveBytes& bytes, Header& h) {
  if (IsMainHeader(bytes, 0, h)) return 0;
  constexpr size_t Chunk = 64 * 1024;
  const auto chunk = std::make_unique<uint8_t[]>(Chunk);
  uint8_t* const buffer = chunk.get();
  const uint64_t end = std::min(bytes.Size(), SearchLimit);
  int candidates = 0;
  for (uint64_t base = 0; base + 1 < end;) {
    const int64_t got = bytes.ReadAt(base, buffer, static_cast<size_t>(std::min<uint64_t>(Chunk, end - base)));
    if (got < 2) return std::nullopt;
    const size_t n = static_cast<size_t>(got);
    for (size_t i = 0; i + 1 < n; ++i) {
      if (buffer[i] != IdLow || buffer[i + 1] != IdHigh) continue;
      if (i + 4 + FileTypeAt < n && !LooksLikeMainHeader(buffer + i)) continue;
      if (IsMainHeader(bytes, base + i, h)) return base + i;
      if (++candidates == SearchCandidates) return std::nullopt;
    }
    base += n - 1;  // a pair may straddle two chunks
  }
  return std::nullopt;
}

// The extended headers after a basic header: a size, that many bytes and a
// CRC-32 each, until a size of 0. Where they end, or nothing past the end.
std::optional<uint64_t> SkipExtendedHeaders(ArchiveBytes& bytes, uint64_t offset) {
  const uint64_t size = bytes.Size();
  for (;;) {
    uint8_t head[2];
    if (!ReadExactly(bytes, offset, head, 2)) return std::nullopt;
    offset += 2;
    const uint16_t n = Le16(head);
    if (n == 0) return offset;
    offset += n + 4u;
    if (offset > size) return std::nullopt;
  }
}

class ArjReader final : public ArchiveReader {
 public:
  explicit ArjReader(ArchiveBytes& bytes) : bytes_(bytes) {}

  Step Next(Entry* entry) override {
    if (faulted_) return Step::Fault;
    if (ended_) return Step::End;
    extractable_ = false;
    if (!started_) {
      started_ = true;
      if (!Start()) return Fault();
    }
    const HeaderRead read = ReadHeader(bytes_, next_, header_);
    switch (read) {
      case HeaderRead::Ok: break;
      case HeaderRead::End: ended_ = true; return Step::End;
      case HeaderRead::Truncated: return Fault("the archive ends inside an entry or before its end mark");
      case HeaderRead::NotHeader: return Fault("an entry's header is not where the one before it ends");
      case HeaderRead::TooLarge: return Fault("an entry's header is larger than ARJ allows");
      case HeaderRead::BadCrc: return Fault("an entry's header does not match its CRC-32");
      case HeaderRead::ReadError: return Fault("the archive could not be read");
    }
    const uint8_t* b = header_.Bytes;
    const size_t first = b[FirstHeaderSizeAt];
    if (first < MinFirstHeaderSize || first > header_.Size) return Fault("an entry's header is too short");
    const uint8_t flags = b[FlagsAt];
    if (flags & (Volume | ExtendedFile)) return Fault(MultiVolume);
    const std::optional<uint64_t> data = SkipExtendedHeaders(bytes_, header_.After);
    if (!data) return Fault("the archive ends inside an entry's extended header");
    method_ = b[MethodAt];
    data_ = {*data, Le32(b + PackedSizeAt), Le32(b + SizeAt), Le32(b + CrcAt)};
    next_ = data_.Offset + data_.Packed;

    *entry = Entry{};
    const uint8_t* name = b + first;
    const void* nul = std::memchr(name, 0, header_.Size - first);
    if (nul) entry->Name.emplace(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(nul) - name);
    const uint8_t type = b[FileTypeAt];
    entry->Kind = type == BinaryFile || type == TextFile ? EntryKind::File
                  : type == Directory                    ? EntryKind::Folder
                                                         : EntryKind::Other;
    entry->Encrypted = (flags & Garbled) != 0;
    entry->Method = method_ == 0 ? "stored" : "method " + std::to_string(method_);
    entry->Size = data_.Size;
    encrypted_ = entry->Encrypted;
    extractable_ = true;
    return Step::Entry;
  }

  Decoded Extract(Sink& out) override {
    if (!extractable_ || encrypted_) return Decoded::UnknownMethod;
    extractable_ = false;
    if (method_ == 0 && data_.Packed != data_.Size) return Decoded::BadSize;
    if (method_ > 4) return Decoded::UnknownMethod;
    return DecodeChecked<Crc32>(bytes_, data_, out, [this](Input& in, Output& o) {
      switch (method_) {
        case 0: return CopyStored(in, o);
        case 4: return DecodeArjFast(in, o);
        default: return DecodeLzhStatic(in, o, ArjShape);
      }
    });
  }

  std::string Problem() const override { return problem_; }

 private:
  static constexpr const char* MultiVolume = "the archive is one volume of a multi-volume set, which is not read";

  bool Start() {
    const std::optional<uint64_t> at = FindMainHeader(bytes_, header_);
    if (!at) {
      problem_ = "no ARJ main header was found";
      return false;
    }
    if (header_.Bytes[FlagsAt] & Volume) {
      problem_ = MultiVolume;
      return false;
    }
    const std::optional<uint64_t> after = SkipExtendedHeaders(bytes_, header_.After);
    if (!after) {
      problem_ = "the archive ends inside its main header";
      return false;
    }
    next_ = *after;
    return true;
  }

  Step Fault(const char* problem) {
    problem_ = problem;
    return Fault();
  }
  Step Fault() {
    faulted_ = true;
    extractable_ = false;
    return Step::Fault;
  }

  ArchiveBytes& bytes_;
  Header header_;
  std::string problem_;
  bool started_ = false, ended_ = false, faulted_ = false;
  bool extractable_ = false, encrypted_ = false;
  uint64_t next_ = 0;  // the next local header
  uint8_t method_ = 0;
  PackedData data_;
};

}  // namespace

bool LooksLikeArj(ArchiveBytes& bytes) {
  Header h;
  return FindMainHeader(bytes, h).has_value();
}

std::unique_ptr<ArchiveReader> OpenArj(ArchiveBytes& bytes) { return std::make_unique<ArjReader>(bytes); }

}  // namespace qx::archives
