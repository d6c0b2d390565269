#include "archives/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "archives/crc.h"
#include "archives/explode.h"
#include "archives/extract.h"
#include "archives/header_fields.h"
#include "archives/inflate.h"
#include "archives/unreduce.h"
#include "archives/unshrink.h"

namespace qx::archives {
namespace {

constexpr uint32_t LocalSignature = 0x04034b50;  // "PK\3\4"
constexpr uint32_t CentralSignature = 0x02014b50;
constexpr uint32_t EndSignature = 0x06054b50;
constexpr uint32_t Zip64EndSignature = 0x06064b50;
constexpr uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr size_t LocalSize = 30;
constexpr size_t CentralSize = 46;
constexpr size_t EndSize = 22;
constexpr size_t Zip64EndSize = 56;
constexpr size_t Zip64LocatorSize = 20;
constexpr size_t MaxComment = 65535;
constexpr size_t CacheSize = 64 * 1024;     // holds any one central record's fixed fields, name or extra field
constexpr uint32_t Unknown32 = 0xFFFFFFFF;  // a field whose value is in the ZIP64 extra field

constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint16_t UnicodePathId = 0x7075;

constexpr int UnixHost = 3;
constexpr uint32_t DosFolder = 0x10;
// The file type bits of a Unix mode.
constexpr uint32_t TypeMask = 0170000;
constexpr uint32_t FifoType = 0010000;
constexpr uint32_t CharDeviceType = 0020000;
constexpr uint32_t FolderType = 0040000;
constexpr uint32_t BlockDeviceType = 0060000;
constexpr uint32_t SymlinkType = 0120000;
constexpr uint32_t SocketType = 0140000;

const char* const NoEnd = "no end of central directory";
const char* const CannotRead = "the archive could not be read";
const char* const DamagedDirectory = "the central directory is damaged";

struct EndRecord {
  uint64_t Entries = 0;
  uint64_t DirectorySize = 0;
  uint64_t DirectoryOffset = 0;  // as stated: a stub may have moved it
  uint64_t DirectoryEnd = 0;     // where the directory really ends: at the end record (ZIP64's if any)
};

enum class Found { Yes, No, ReadError, BadZip64 };

// 1 when all size bytes are read, 0 when fewer are there, -1 for a read error.
int ReadFully(ArchiveBytes& bytes, uint64_t offset, uint8_t* out, size_t size) {
  const int64_t got = bytes.ReadAt(offset, out, size);
  return got < 0 ? -1 : static_cast<uint64_t>(got) == size ? 1 : 0;
}

Found FindEnd(ArchiveBytes& bytes, EndRecord* end) {
  const uint64_t size = bytes.Size();
  if (size < EndSize) return Found::No;
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, EndSize + MaxComment));
  const uint64_t tailStart = size - tail;
  std::vector<uint8_t> buffer(tail);
  if (ReadFully(bytes, tailStart, buffer.data(), tail) != 1) return Found::ReadError;
  // The last record whose comment ends the archive; failing that (bytes
  // appended after it), the last whose comment fits.
  size_t at = tail, fallback = tail;
  for (size_t i = tail - EndSize + 1; i-- > 0;) {
    if (Le32(&buffer[i]) != EndSignature) continue;
    const size_t commentEnd = i + EndSize + Le16(&buffer[i + 20]);
    if (commentEnd == tail) {
      at = i;
      break;
    }
    if (fallback == tail && commentEnd <= tail) fallback = i;
  }
  if (at == tail) at = fallback;
  if (at == tail) return Found::No;
  const uint8_t* r = &buffer[at];
  end->Entries = Le16(r + 10);
  end->DirectorySize = Le32(r + 12);
  end->DirectoryOffset = Le32(r + 16);
  const uint64_t endAt = tailStart + at;
  end->DirectoryEnd = endAt;

  // A ZIP64 locator right before the record points to the record of 64-bit
  // fields; where a stub moved it, it is found right before the locator.
  if (endAt < Zip64LocatorSize) return Found::Yes;
  uint8_t locator[Zip64LocatorSize];
  const int got = ReadFully(bytes, endAt - Zip64LocatorSize, locator, sizeof locator);
  if (got < 0) return Found::ReadError;
  if (got == 0 || Le32(locator) != Zip64LocatorSignature) return Found::Yes;
  uint8_t record[Zip64EndSize];
  const auto recordAt = [&](uint64_t offset) {
    return offset <= size && ReadFully(bytes, offset, record, sizeof record) == 1 && Le32(record) == Zip64EndSignature;
  };
  uint64_t recordOffset = Le64(locator + 8);
  if (!recordAt(recordOffset)) {
    if (endAt < Zip64LocatorSize + Zip64EndSize) return Found::BadZip64;
    recordOffset = endAt - Zip64LocatorSize - Zip64EndSize;
    if (!recordAt(recordOffset)) return Found::BadZip64;
  }
  end->Entries = Le64(record + 32);
  end->DirectorySize = Le64(record + 40);
  end->DirectoryOffset = Le64(record + 48);
  end->DirectoryEnd = recordOffset;
  return Found::Yes;
}

EntryKind KindOf(int madeBy, uint32_t external, const std::string& name) {
  const int host = madeBy >> 8;
  if (host == UnixHost) {
    switch (external >> 16 & TypeMask) {
      case SymlinkType: return EntryKind::Symlink;
      case FifoType: return EntryKind::Fifo;
      case CharDeviceType:
      case BlockDeviceType: return EntryKind::Device;
      case SocketType: return EntryKind::Socket;
      case FolderType: return EntryKind::Folder;
    }
  }
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return EntryKind::Folder;
  // The low byte holds MS-DOS attributes on the hosts of FAT, HPFS, NTFS
  // (10 by PKWARE's count, 11 by Info-ZIP's) and VFAT, and on Unix too
  // where no mode was given.
  const bool dosAttributes =
      host == 0 || host == 6 || host == 10 || host == 11 || host == 14 || (host == UnixHost && external >> 16 == 0);
  return dosAttributes && external & DosFolder ? EntryKind::Folder : EntryKind::File;
}

const char* Words(Decoded d) {
  switch (d) {
    case Decoded::Ok: return "";
    case Decoded::Stopped: return "the unpacked bytes were not taken";
    case Decoded::Truncated: return "the packed data ends early";
    case Decoded::Damaged: return "the packed data is damaged";
    case Decoded::BadCheck: return "the CRC-32 is not the one stored";
    case Decoded::BadSize: return "the unpacked size is not the one stored";
    case Decoded::UnknownMethod: return "the method is not one this reader unpacks";
    case Decoded::ReadError: return CannotRead;
  }
  return "";
}

}  // namespace

bool DecodesZipMethod(int method) { return (method >= 0 && method <= 6) || method == 8 || method == 9; }

std::string ZipMethodName(int method) {
  switch (method) {
    case 0: return "stored";
    case 1: return "shrunk";
    case 2:
    case 3:
    case 4:
    case 5: return "reduced (factor " + std::to_string(method - 1) + ")";
    case 6: return "imploded";
    case 8: return "deflated";
    case 9: return "Deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
  }
  return "method " + std::to_string(method);
}

bool LooksLikeZip(ArchiveBytes& bytes) {
  EndRecord end;
  const Found found = FindEnd(bytes, &end);
  return found == Found::Yes || found == Found::BadZip64;
}

ZipReader::ZipReader(ArchiveBytes& bytes) : bytes_(bytes) { broken_ = !Locate(); }

bool ZipReader::Locate() {
  EndRecord end;
  switch (FindEnd(bytes_, &end)) {
    case Found::Yes: break;
    case Found::No: problem_ = NoEnd; return false;
    case Found::ReadError: problem_ = CannotRead; return false;
    case Found::BadZip64: problem_ = "the ZIP64 end of central directory is damaged"; return false;
  }
  entriesLeft_ = end.Entries;
  if (entriesLeft_ == 0) return true;
  // The directory where the end record says; else where it really ends,
  // less its size: a stub before the archive that the offsets do not
  // count moves them all by as much.
  uint8_t signature[4];
  const auto directoryAt = [&](uint64_t offset) {
    return ReadFully(bytes_, offset, signature, sizeof signature) == 1 && Le32(signature) == CentralSignature;
  };
  if (!directoryAt(end.DirectoryOffset)) {
    if (end.DirectorySize > end.DirectoryEnd || !directoryAt(end.DirectoryEnd - end.DirectorySize)) {
      problem_ = "no central directory where the end record says";
      return false;
    }
    shift_ = end.DirectoryEnd - end.DirectorySize - end.DirectoryOffset;
  }
  nextRecord_ = end.DirectoryOffset + shift_;
  return true;
}

bool ZipReader::ReadDirectory(uint64_t offset, uint8_t* out, size_t size) {
  if (size == 0) return true;
  if (offset >= cacheStart_ && offset - cacheStart_ <= cacheSize_ && size <= cacheSize_ - (offset - cacheStart_)) {
    std::memcpy(out, cache_.data() + (offset - cacheStart_), size);
    return true;
  }
  cache_.resize(CacheSize);
  const int64_t got = bytes_.ReadAt(offset, cache_.data(), CacheSize);
  cacheStart_ = offset;
  cacheSize_ = got < 0 ? 0 : static_cast<size_t>(got);
  if (got < 0) problem_ = CannotRead;
  if (size > cacheSize_) return false;
  std::memcpy(out, cache_.data(), size);
  return true;
}

ArchiveReader::Step ZipReader::Fault(const char* problem, bool lasting) {
  if (problem_ != CannotRead) problem_ = problem;
  broken_ = broken_ || lasting;
  return Step::Fault;
}

ArchiveReader::Step ZipReader::Next(Entry* entry) {
  ready_ = false;
  method_ = -1;
  if (broken_) return Step::Fault;
  if (entriesLeft_ == 0) return Step::End;
  --entriesLeft_;
  problem_.clear();

  uint8_t h[CentralSize];
  if (!ReadDirectory(nextRecord_, h, sizeof h) || Le32(h) != CentralSignature) return Fault(DamagedDirectory, true);
  const uint16_t madeBy = Le16(h + 4);
  const uint16_t flags = Le16(h + 8);
  const uint16_t method = Le16(h + 10);
  const uint32_t crc = Le32(h + 16);
  uint64_t packedSize = Le32(h + 20);
  uint64_t size = Le32(h + 24);
  const uint16_t nameLength = Le16(h + 28);
  const uint16_t extraLength = Le16(h + 30);
  const uint16_t commentLength = Le16(h + 32);
  const uint32_t external = Le32(h + 38);
  uint64_t localOffset = Le32(h + 42);
  std::string name(nameLength, '\0');
  std::vector<uint8_t> extra(extraLength);
  if (!ReadDirectory(nextRecord_ + CentralSize, reinterpret_cast<uint8_t*>(name.data()), nameLength) ||
      !ReadDirectory(nextRecord_ + CentralSize + nameLength, extra.data(), extraLength))
    return Fault(DamagedDirectory, true);
  nextRecord_ += CentralSize + nameLength + extraLength + commentLength;

  // Extra fields: ZIP64's sizes and offset (those the record gives as
  // FFFFFFFF, in this order), and Info-ZIP's UTF-8 name, used while it
  // belongs to the name beside it. A field running past the end ends them.
  std::optional<std::string> unicodeName;
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint16_t id = Le16(&extra[at]);
    const size_t length = Le16(&extra[at + 2]);
    const uint8_t* data = &extra[at + 4];
    if (length > extra.size() - at - 4) break;
    if (id == Zip64ExtraId) {
      size_t used = 0;
      for (uint64_t* field : {&size, &packedSize, &localOffset}) {
        if (*field != Unknown32) continue;
        if (used + 8 > length) return Fault("an entry's ZIP64 sizes are missing", false);
        *field = Le64(data + used);
        used += 8;
      }
    } else if (id == UnicodePathId && length >= 5 && data[0] == 1) {
      Crc32 check;
      check.Add(reinterpret_cast<const uint8_t*>(name.data()), name.size());
      if (check.Value() == Le32(data + 1))
        unicodeName = std::string(reinterpret_cast<const char*>(data + 5), length - 5);
    }
    at += 4 + length;
  }
  if (unicodeName) name = std::move(*unicodeName);

  // The data start after the local header's own name and extra field,
  // which need not be the central record's.
  const uint64_t localAt = localOffset + shift_;
  uint8_t local[LocalSize];
  const int got = ReadFully(bytes_, localAt, local, sizeof local);
  if (got < 0) return Fault(CannotRead, false);
  if (got == 0 || Le32(local) != LocalSignature) return Fault("a local header is damaged", false);
  dataStart_ = localAt + LocalSize + Le16(local + 26) + Le16(local + 28);

  method_ = method;
  flags_ = flags;
  crc_ = crc;
  packedSize_ = packedSize;
  size_ = size;
  encrypted_ = (flags & 0x0001) || (flags & 0x0040);
  ready_ = true;
  entry->Kind = KindOf(madeBy, external, name);
  entry->Name = std::move(name);
  entry->Encrypted = encrypted_;
  entry->Method = ZipMethodName(method);
  entry->Size = size;
  return Step::Entry;
}

Decoded ZipReader::Extract(Sink& out) {
  if (!ready_) {
    problem_ = "no entry to unpack";
    return Decoded::ReadError;
  }
  ready_ = false;
  if (encrypted_) {
    problem_ = "the entry is encrypted";
    return Decoded::UnknownMethod;
  }
  if (!DecodesZipMethod(method_)) {
    problem_ = Words(Decoded::UnknownMethod);
    return Decoded::UnknownMethod;
  }
  const Decoded d =
      DecodeChecked<Crc32>(bytes_, {dataStart_, packedSize_, size_, crc_}, out, [this](Input& in, Output& o) {
        switch (method_) {
          case 0: return CopyStored(in, o);
          case 1: return Unshrink(in, o);
          case 6: return Explode(in, o, flags_ & 0x0002, flags_ & 0x0004);
          case 8: return Inflate(in, o, false);
          case 9: return Inflate(in, o, true);
          default: return Unreduce(in, o, method_ - 1);  // 2 to 5: DecodesZipMethod allows no other
        }
      });
  problem_ = Words(d);
  return d;
}

std::unique_ptr<ArchiveReader> OpenZip(ArchiveBytes& bytes) { return std::make_unique<ZipReader>(bytes); }

}  // namespace qx::archives
