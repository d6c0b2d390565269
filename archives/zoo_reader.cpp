#include "archives/zoo_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "archives/crc.h"
#include "archives/extract.h"
#include "archives/header_fields.h"
#include "archives/lzh_static.h"
#include "archives/zoo_lzw.h"

namespace qx::archives {
namespace {

constexpr uint32_t Tag = 0xFDC4A7DCu;
constexpr uint64_t TagAt = 20, FirstEntryAt = 24;
constexpr size_t ArchiveHeaderSize = 34;  // text, tag, first entry, its check, version

// A directory entry: the fixed part both types share, then (type 2) the
// size of the variable part, a time zone and the entry's CRC-16.
constexpr size_t FixedSize = 51;
constexpr size_t ExtendedSize = 56;
constexpr size_t TypeAt = 4, MethodAt = 5, NextAt = 6, DataAt = 10, CrcAt = 18, SizeAt = 20, PackedAt = 24;
constexpr size_t DeletedAt = 30, ShortNameAt = 38, ShortNameSize = 13;
constexpr size_t VariableSizeAt = 51, EntryCrcAt = 54;
// The variable part's names: two lengths of a byte each, then the names.
constexpr size_t NamesSize = 2 + 255 + 255;

constexpr LzhStaticShape ZooShape{8192, 14, 4};

// Up to the first NUL of size bytes.
std::string Field(const uint8_t* p, size_t size) {
  const void* nul = std::memchr(p, 0, size);
  return std::string(reinterpret_cast<const char*>(p), nul ? static_cast<const uint8_t*>(nul) - p : size);
}

class ZooReader final : public ArchiveReader {
 public:
  explicit ZooReader(ArchiveBytes& bytes) : bytes_(bytes) {}

  Step Next(Entry* entry) override {
    if (faulted_) return Step::Fault;
    if (ended_) return Step::End;
    extractable_ = false;
    if (!started_) {
      started_ = true;
      uint8_t h[ArchiveHeaderSize];
      if (!ReadExactly(bytes_, 0, h, sizeof h) || Le32(h + TagAt) != Tag)
        return Fault("the ZOO archive header is missing");
      next_ = Le32(h + FirstEntryAt);
    }
    for (;;) {
      const uint64_t at = next_;
      if (previous_ && at <= *previous_) return Fault("the chain of entries turns back on itself");
      if (at >= bytes_.Size()) return Fault("an entry's place is outside the archive");
      uint8_t e[ExtendedSize] = {};
      const int64_t got = bytes_.ReadAt(at, e, sizeof e);
      if (got < 0) return Fault("the archive could not be read");
      if (got < static_cast<int64_t>(FixedSize)) return Fault("the archive ends inside an entry's header");
      if (Le32(e) != Tag) return Fault("an entry's header does not begin with the ZOO tag");
      const uint32_t link = Le32(e + NextAt);
      if (link == 0) {
        ended_ = true;
        return Step::End;
      }
      const uint8_t type = e[TypeAt];
      if (type != 1 && type != 2) return Fault("an entry's header is of an unknown type");
      std::string longName, folder;
      if (type == 2) {
        if (got < static_cast<int64_t>(ExtendedSize)) return Fault("the archive ends inside an entry's header");
        if (!ReadVariablePart(at, e, &longName, &folder)) return Step::Fault;
      }
      previous_ = at;
      next_ = link;
      if (e[DeletedAt] != 0) continue;

      method_ = e[MethodAt];
      data_ = {Le32(e + DataAt), Le32(e + PackedAt), Le32(e + SizeAt), Le16(e + CrcAt)};

      *entry = Entry{};
      std::string name = longName.empty() ? Field(e + ShortNameAt, ShortNameSize) : longName;
      if (!name.empty()) {
        if (!folder.empty()) {
          const char last = folder.back();
          if (last != '/' && last != '\\') {
            const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
            folder += backslashes ? '\\' : '/';
          }
          name = folder + name;
        }
        entry->Name = std::move(name);
      }
      entry->Method = method_ == 0   ? "stored"
                      : method_ == 1 ? "LZW"
                      : method_ == 2 ? "lh5"
                                     : "method " + std::to_string(method_);
      entry->Size = data_.Size;
      extractable_ = true;
      return Step::Entry;
    }
  }

  Decoded Extract(Sink& out) override {
    if (!extractable_) return Decoded::UnknownMethod;
    extractable_ = false;
    if (method_ == 0 && data_.Packed != data_.Size) return Decoded::BadSize;
    if (method_ > 2) return Decoded::UnknownMethod;
    return DecodeChecked<Crc16>(bytes_, data_, out, [this](Input& in, Output& o) {
      switch (method_) {
        case 0: return CopyStored(in, o);
        case 1: return DecodeZooLzw(in, o);
        default: return DecodeLzhStatic(in, o, ZooShape);
      }
    });
  }

  std::string Problem() const override { return problem_; }

 private:
  // The variable part of a type 2 entry: its names, and the CRC-16 of the
  // whole entry (taken with its own field as zeros).
  bool ReadVariablePart(uint64_t at, const uint8_t* e, std::string* longName, std::string* folder) {
    const size_t size = Le16(e + VariableSizeAt);
    uint8_t names[NamesSize] = {};
    Crc16 check;
    check.Add(e, EntryCrcAt);
    const uint8_t zeros[2] = {};
    check.Add(zeros, 2);
    uint8_t chunk[512];
    for (size_t done = 0; done < size;) {
      const size_t n = std::min(sizeof chunk, size - done);
      if (!ReadExactly(bytes_, at + ExtendedSize + done, chunk, n)) {
        Fault("the archive ends inside an entry's header");
        return false;
      }
      check.Add(chunk, n);
      if (done < NamesSize) std::memcpy(names + done, chunk, std::min(n, NamesSize - done));
      done += n;
    }
    if (check.Value() != Le16(e + EntryCrcAt)) {
      Fault("an entry's header does not match its CRC-16");
      return false;
    }
    const size_t nameSize = size >= 1 ? names[0] : 0;
    const size_t folderSize = size >= 2 ? names[1] : 0;
    if (size >= 2 + nameSize) *longName = Field(names + 2, nameSize);
    if (size >= 2 + nameSize + folderSize) *folder = Field(names + 2 + nameSize, folderSize);
    return true;
  }

  Step Fault(const char* problem) {
    problem_ = problem;
    faulted_ = true;
    extractable_ = false;
    return Step::Fault;
  }

  ArchiveBytes& bytes_;
  std::string problem_;
  bool started_ = false, ended_ = false, faulted_ = false, extractable_ = false;
  uint64_t next_ = 0;
  std::optional<uint64_t> previous_;
  uint8_t method_ = 0;
  PackedData data_;
};

}  // namespace

bool LooksLikeZoo(ArchiveBytes& bytes) {
  uint8_t tag[4];
  return ReadExactly(bytes, TagAt, tag, sizeof tag) && Le32(tag) == Tag;
}

std::unique_ptr<ArchiveReader> OpenZoo(ArchiveBytes& bytes) { return std::make_unique<ZooReader>(bytes); }

}  // namespace qx::archives
