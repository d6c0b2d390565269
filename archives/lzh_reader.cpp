#include "archives/lzh_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archives/crc.h"
#include "archives/extract.h"
#include "archives/header_fields.h"
#include "archives/lzh_methods.h"
#include "archives/lzh_static.h"

namespace qx::archives {
namespace {

constexpr uint64_t SearchSpan = 64 * 1024;  // where a self-extractor's archive starts
constexpr size_t MaxHeader = 65536;         // level 2's limit; level 3 is held to it too
constexpr size_t MaxSearchedHeader = 4096;  // in a self-extractor's search
constexpr size_t BaseSize = 22;             // the fields every level has, up to the name's length
constexpr uint32_t UnixTypeMask = 0xF000, UnixSymlink = 0xA000;

struct Header {
  std::string Method;
  std::string Name, Folder;  // as stored
  uint64_t DataOffset = 0, Packed = 0, Size = 0;
  std::optional<uint16_t> Crc;
  std::optional<uint32_t> UnixMode;
  std::optional<uint16_t> HeaderCrc;
  size_t HeaderCrcAt = 0;  // where in the header it is stored
};

enum class Parsed { Header, End, Bad };

// One extended header: its type, its data, and where the data sits in the
// header read whole (levels 2 and 3), for the header's CRC.
void TakeExtended(Header* h, int level, uint8_t type, const uint8_t* data, size_t size, size_t at) {
  switch (type) {
    case 0x00:
      if (size >= 2) {
        h->HeaderCrc = static_cast<uint16_t>(Le16(data));
        h->HeaderCrcAt = at;
      }
      break;
    case 0x01: h->Name.assign(reinterpret_cast<const char*>(data), size); break;
    case 0x02: h->Folder.assign(reinterpret_cast<const char*>(data), size); break;
    case 0x42:  // 64-bit sizes, in place of the header's own
      if (size >= 16 && level >= 2) {
        h->Packed = Le64(data);
        h->Size = Le64(data + 8);
      }
      break;
    case 0x50:
      if (size >= 2) h->UnixMode = Le16(data);
      break;
    default: break;
  }
}

class HeaderParser {
 public:
  explicit HeaderParser(ArchiveBytes& bytes) : bytes_(bytes) {}

  // The header at at. A self-extractor's search also wants the
  // CRC of a level 2 or 3 header, which is optional otherwise.
  Parsed Read(uint64_t at, bool search, Header* h) {
    *h = Header{};
    unreadable_ = false;
    uint8_t base[BaseSize];
    const int64_t got = bytes_.ReadAt(at, base, BaseSize);
    if (got < 0) return Unread();
    if (got == 0 || base[0] == 0) return Parsed::End;
    if (got < static_cast<int64_t>(BaseSize)) return Bad("a header is cut short");
    if (base[2] != '-' || base[6] != '-') return Bad("a header is not where the previous entry ends");
    h->Method.assign(reinterpret_cast<const char*>(base + 2), 5);
    const int level = base[20];
    Parsed p;
    switch (level) {
      case 0:
      case 1: p = ReadOld(at, level, base[0] + 2u, search, h); break;
      case 2: p = ReadNew(at, 2, Le16(base), search, h); break;
      case 3: {
        uint8_t more[32];
        if (Le16(base) != 4) return Bad("a level 3 header has a word size other than 4");
        if (!Fetch(at, more, sizeof more, "a header is cut short")) return Parsed::Bad;
        p = ReadNew(at, 3, Le32(more + 24), search, h);
        break;
      }
      default: return Bad("a header has an unknown level");
    }
    if (p != Parsed::Header) return p;
    if (level >= 2 && search && !h->HeaderCrc) return Bad("a header has no CRC");
    return Parsed::Header;
  }

  const std::string& Problem() const { return problem_; }
  // The last header failed because its bytes could not be read.
  bool Unreadable() const { return unreadable_; }

 private:
  Parsed Bad(const char* why) {
    problem_ = why;
    return Parsed::Bad;
  }
  Parsed Unread() {
    unreadable_ = true;
    return Bad("the archive could not be read");
  }
  // Exactly size bytes at offset, or false with why.
  bool Fetch(uint64_t offset, uint8_t* out, size_t size, const char* cutShort) {
    const int64_t got = bytes_.ReadAt(offset, out, size);
    if (got == static_cast<int64_t>(size)) return true;
    if (got < 0)
      Unread();
    else
      Bad(cutShort);
    return false;
  }

  // Levels 0 and 1: a header of at most 257 bytes with a checksum; level 1
  // has extended headers after it, counted in the packed size (a search
  // leaves them to the reading, which walks them once).
  Parsed ReadOld(uint64_t at, int level, size_t total, bool search, Header* h) {
    uint8_t buf[257];
    if (total < BaseSize) return Bad("a header is too short");
    if (!Fetch(at, buf, total, "a header is cut short")) return Parsed::Bad;
    unsigned sum = 0;
    for (size_t i = 2; i < total; ++i) sum += buf[i];
    if ((sum & 0xFF) != buf[1]) return Bad("a header's checksum is wrong");
    const size_t nameSize = buf[21];
    if (BaseSize + nameSize + (level == 1 ? 5 : 0) > total) return Bad("a header's name runs past its end");
    h->Name.assign(reinterpret_cast<const char*>(buf + BaseSize), nameSize);
    if (BaseSize + nameSize + 2 <= total) h->Crc = static_cast<uint16_t>(Le16(buf + BaseSize + nameSize));
    const uint64_t packed = Le32(buf + 7);
    h->Size = Le32(buf + 11);
    uint64_t next = at + total;
    uint64_t extended = 0;
    if (level == 1 && !search) {
      std::vector<uint8_t> e;
      for (size_t size = Le16(buf + total - 2); size != 0; size = Le16(e.data() + e.size() - 2)) {
        if (size < 3) return Bad("an extended header is too short");
        extended += size;
        if (extended > packed) return Bad("extended headers run past their entry");
        e.resize(size);
        if (!Fetch(next, e.data(), size, "an extended header is cut short")) return Parsed::Bad;
        TakeExtended(h, level, e[0], e.data() + 1, size - 3, 0);
        next += size;
      }
    }
    h->DataOffset = next;
    h->Packed = packed - extended;
    return Parsed::Header;
  }

  // Levels 2 and 3: the whole header's size first, extended headers inside
  // it, sized in 2 or 4 bytes. A search takes only headers of a usual size,
  // so that bytes full of method ids cost little.
  Parsed ReadNew(uint64_t at, int level, uint64_t total, bool search, Header* h) {
    const size_t sizeBytes = level == 2 ? 2 : 4;
    const size_t first = level == 2 ? 24 : 28;
    if (total < first + sizeBytes) return Bad("a header is too short");
    if (total > (search ? MaxSearchedHeader : MaxHeader)) return Bad("a header is too long");
    std::vector<uint8_t> buf(total);
    if (!Fetch(at, buf.data(), buf.size(), "a header is cut short")) return Parsed::Bad;
    h->Packed = Le32(buf.data() + 7);
    h->Size = Le32(buf.data() + 11);
    h->Crc = static_cast<uint16_t>(Le16(buf.data() + 21));
    const auto sizeAt = [&](size_t p) -> uint64_t { return sizeBytes == 2 ? Le16(&buf[p]) : Le32(&buf[p]); };
    size_t p = first + sizeBytes;
    for (uint64_t size = sizeAt(first); size != 0;) {
      if (size < 1 + sizeBytes || size > total - p) return Bad("an extended header runs past its header");
      const size_t n = static_cast<size_t>(size);
      TakeExtended(h, level, buf[p], &buf[p + 1], n - 1 - sizeBytes, p + 1);
      size = sizeAt(p + n - sizeBytes);
      p += n;
    }
    if (h->HeaderCrc) {
      if (h->HeaderCrcAt + 2 > buf.size()) return Bad("a header's CRC is wrong");
      buf[h->HeaderCrcAt] = buf[h->HeaderCrcAt + 1] = 0;
      Crc16 crc;
      crc.Add(buf.data(), buf.size());
      if (crc.Value() != *h->HeaderCrc) return Bad("a header's CRC is wrong");
    }
    h->DataOffset = at + total;
    return Parsed::Header;
  }

  ArchiveBytes& bytes_;
  std::string problem_;
  bool unreadable_ = false;
};

// DOS names: folders separated by '\' (LHA for other systems wrote '/'
// or 0xFF).
std::string DosPath(std::string s) {
  for (char& c : s)
    if (c == '/' || static_cast<uint8_t>(c) == 0xFF) c = '\\';
  return s;
}

std::string Join(const std::string& folder, const std::string& name) {
  std::string f = DosPath(folder);
  while (!f.empty() && f.back() == '\\') f.pop_back();
  const std::string n = DosPath(name);
  if (f.empty()) return n;
  if (n.empty()) return f;
  return f + '\\' + n;
}

// Where the archive starts: at 0, or at the first header within the first
// 64 KiB whose check holds and whose data lies within the file.
std::optional<uint64_t> FindStart(ArchiveBytes& bytes, bool emptyIsFound) {
  HeaderParser parser(bytes);
  Header h;
  const Parsed atStart = parser.Read(0, false, &h);
  if (atStart == Parsed::Header) return 0;
  if (atStart == Parsed::End && emptyIsFound) return 0;
  const uint64_t size = bytes.Size();
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, SearchSpan + 7)));
  const int64_t got = bytes.ReadAt(0, head.data(), head.size());
  if (got <= 0) return std::nullopt;
  head.resize(static_cast<size_t>(got));
  for (size_t i = 1; i + 7 <= head.size() && i < SearchSpan; ++i) {
    if (head[i + 2] != '-' || head[i + 3] != 'l' || head[i + 6] != '-') continue;
    if (parser.Read(i, true, &h) == Parsed::Header && h.DataOffset <= size && h.Packed <= size - h.DataOffset) return i;
  }
  return std::nullopt;
}

Decoded DecodeMethod(const std::string& method, Input& in, Output& out) {
  if (method == "-lh0-" || method == "-lz4-") return CopyStored(in, out);
  if (method == "-lh1-") return DecodeLh1(in, out);
  if (method == "-lh4-") return DecodeLzhStatic(in, out, Lh4);
  if (method == "-lh5-") return DecodeLzhStatic(in, out, Lh5);
  if (method == "-lh6-") return DecodeLzhStatic(in, out, Lh6);
  if (method == "-lh7-") return DecodeLzhStatic(in, out, Lh7);
  if (method == "-lzs-") return DecodeLzs(in, out);
  if (method == "-lz5-") return DecodeLz5(in, out);
  return Decoded::UnknownMethod;
}

class LzhReader final : public ArchiveReader {
 public:
  LzhReader(ArchiveBytes& bytes, std::optional<uint64_t> start) : bytes_(bytes), parser_(bytes) {
    if (start) {
      next_ = *start;
    } else {
      failed_ = true;
      problem_ = "no LZH header was found";
    }
  }

  Step Next(Entry* entry) override {
    current_.reset();
    if (failed_) return Step::Fault;
    if (ended_) return Step::End;
    Header h;
    const Parsed p = parser_.Read(next_, false, &h);
    if (p == Parsed::End) {
      ended_ = true;
      return Step::End;
    }
    if (p == Parsed::Bad) return Fail(parser_.Problem(), parser_.Unreadable());
    const uint64_t size = bytes_.Size();
    if (h.DataOffset > size || h.Packed > size - h.DataOffset)
      return Fail("an entry's packed data runs past the end of the archive");
    next_ = h.DataOffset + h.Packed;

    *entry = Entry{};
    entry->Method = h.Method;
    entry->Size = h.Size;
    kind_ = EntryKind::File;
    std::string name = h.Name;
    if (h.Method == "-lhd-") {
      // A Unix link is a folder entry named "link|target".
      const size_t bar = name.find('|');
      const bool link = h.UnixMode ? (*h.UnixMode & UnixTypeMask) == UnixSymlink : bar != std::string::npos;
      kind_ = link ? EntryKind::Symlink : EntryKind::Folder;
      if (bar != std::string::npos) name.resize(bar);
    }
    std::string path = Join(h.Folder, name);
    if (kind_ == EntryKind::Folder)
      while (!path.empty() && path.back() == '\\') path.pop_back();
    entry->Name = std::move(path);
    entry->Kind = kind_;
    current_ = std::move(h);
    return Step::Entry;
  }

  Decoded Extract(Sink& sink) override {
    if (!current_) return Decoded::Damaged;
    const Header h = std::move(*current_);
    current_.reset();
    if (kind_ != EntryKind::File) return Decoded::Ok;
    return DecodeChecked<Crc16>(bytes_, {h.DataOffset, h.Packed, h.Size, h.Crc}, sink,
                                [&h](Input& in, Output& out) { return DecodeMethod(h.Method, in, out); });
  }

  std::string Problem() const override { return problem_; }
  bool Unreadable() const override { return unreadable_; }

 private:
  Step Fail(const std::string& why, bool unreadable = false) {
    failed_ = true;
    problem_ = why;
    unreadable_ = unreadable;
    return Step::Fault;
  }

  ArchiveBytes& bytes_;
  HeaderParser parser_;
  uint64_t next_ = 0;
  bool ended_ = false, failed_ = false, unreadable_ = false;
  std::optional<Header> current_;
  EntryKind kind_ = EntryKind::File;
  std::string problem_;
};

}  // namespace

bool LooksLikeLzh(ArchiveBytes& bytes) { return FindStart(bytes, false).has_value(); }

std::unique_ptr<ArchiveReader> OpenLzh(ArchiveBytes& bytes) {
  std::optional<uint64_t> start = FindStart(bytes, true);
  // A damaged or unreadable header at the start is told by the first step.
  uint8_t head[7];
  const int64_t got = bytes.ReadAt(0, head, sizeof head);
  if (!start && (got < 0 || (got == sizeof head && head[2] == '-' && head[6] == '-'))) start = 0;
  return std::make_unique<LzhReader>(bytes, start);
}

}  // namespace qx::archives
