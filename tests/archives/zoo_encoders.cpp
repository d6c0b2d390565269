#include "zoo_encoders.h"

#include <algorithm>
#include <memory>

#include "archive_testing.h"

namespace qx::test {
namespace {

constexpr uint32_t Tag = 0xFDC4A7DCu;
constexpr uint32_t Clear = 256, End = 257, FirstFree = 258, TableSize = 8192;
constexpr int MinWidth = 9, MaxWidth = 13;
constexpr size_t HeaderSize = 42;  // ZOO 2.x: text, tag, start, check, version, type, comment, vdata
// 5 March 1994, noon, as DOS keeps them.
constexpr uint16_t DosDate = (1994 - 1980) << 9 | 3 << 5 | 5;
constexpr uint16_t DosTime = 12 << 11;

// The codes' widths follow the reader's table, which is one string behind
// the writer's: it learns a string only from the code after.
class LzwWriter {
 public:
  void Code(uint32_t code) {
    bits_.Put(code, width_);
    if (code == Clear) {
      width_ = MinWidth;
      known_ = FirstFree;
      first_ = true;
      return;
    }
    if (!first_ && known_ < TableSize && ++known_ == (1u << width_) && width_ < MaxWidth) ++width_;
    first_ = false;
  }
  std::string Finish() { return bits_.Bytes(); }

 private:
  LsbBitWriter bits_;
  int width_ = MinWidth;
  uint32_t known_ = FirstFree;
  bool first_ = true;
};

}  // namespace

uint16_t ZooCrc16(const std::string& data) { return Crc16Of(data); }

std::string ZooLzw(const std::string& data) {
  // child[code * 256 + byte]: the string code followed by byte, 0 for none.
  const auto child = std::make_unique<uint16_t[]>(TableSize * 256);
  LzwWriter w;
  w.Code(Clear);
  uint32_t next = FirstFree;
  int64_t current = -1;
  for (unsigned char b : data) {
    if (current < 0) {
      current = b;
      continue;
    }
    const uint16_t found = child[current * 256 + b];
    if (found != 0) {
      current = found;
      continue;
    }
    w.Code(static_cast<uint32_t>(current));
    if (next < TableSize) {
      child[current * 256 + b] = static_cast<uint16_t>(next++);
    } else {
      w.Code(Clear);
      std::fill(child.get(), child.get() + TableSize * 256, 0);
      next = FirstFree;
    }
    current = b;
  }
  if (current >= 0) w.Code(static_cast<uint32_t>(current));
  w.Code(End);
  return w.Finish();
}

std::string ZooLzwCodes(const std::vector<uint32_t>& codes) {
  LzwWriter w;
  for (uint32_t c : codes) w.Code(c);
  return w.Finish();
}

std::string ZooArchive(const std::vector<ZooMember>& members, ZooLayout* layout) {
  std::string s = "ZOO 2.10 Archive.\x1a";
  s.resize(20, '\0');
  PutLe(s, Tag, 4);
  PutLe(s, HeaderSize, 4);
  PutLe(s, static_cast<uint32_t>(-static_cast<int64_t>(HeaderSize)), 4);
  s += '\x02';  // the version needed to change the archive
  s += '\x00';
  s += '\x01';     // header type
  PutLe(s, 0, 4);  // no archive comment
  PutLe(s, 0, 2);
  s += '\x00';
  ZooLayout l;
  for (const ZooMember& m : members) {
    const std::string packed = m.Method == ZooMethod::Lzw   ? ZooLzw(m.Data)
                               : m.Method == ZooMethod::Lh5 ? m.Packed
                                                            : m.Data;
    const size_t at = s.size();
    l.Entries.push_back(at);
    s += std::string("\xDC\xA7\xC4\xFD", 4);
    s += static_cast<char>(m.Extended ? 2 : 1);
    s += static_cast<char>(m.Method);
    PutLe(s, 0, 4);  // next, set below
    PutLe(s, 0, 4);  // data, set below
    PutLe(s, DosDate, 2);
    PutLe(s, DosTime, 2);
    PutLe(s, ZooCrc16(m.Data), 2);
    PutLe(s, static_cast<uint32_t>(m.Data.size()), 4);
    PutLe(s, static_cast<uint32_t>(packed.size()), 4);
    s += static_cast<char>(m.Method == ZooMethod::Lh5 ? 2 : 1);  // the version needed to extract
    s += static_cast<char>(m.Method == ZooMethod::Lh5 ? 1 : 0);
    s += static_cast<char>(m.Deleted ? 1 : 0);
    s += '\x00';     // file structure
    PutLe(s, 0, 4);  // no comment
    PutLe(s, 0, 2);
    std::string shortName = m.Name;
    shortName.resize(13, '\0');
    s += shortName;
    if (m.Extended) {
      std::string variable;
      variable += static_cast<char>(m.LongName.empty() ? 0 : m.LongName.size() + 1);
      variable += static_cast<char>(m.Folder.empty() ? 0 : m.Folder.size() + 1);
      if (!m.LongName.empty()) variable += m.LongName + '\0';
      if (!m.Folder.empty()) variable += m.Folder + '\0';
      PutLe(variable, 0, 2);       // system: Unix
      variable += "\xA4\x01\x40";  // attributes: a Unix mode, 0644
      variable += '\x00';          // no generations
      PutLe(variable, 1, 2);       // generation 1
      PutLe(s, static_cast<uint32_t>(variable.size()), 2);
      s += '\x7F';     // time zone unknown
      PutLe(s, 0, 2);  // the entry's CRC-16, with itself as zeros
      s += variable;
    }
    const size_t end = s.size();
    s += std::string("@)#(\0", 5);  // the leader ZOO writes before the data
    l.Data.push_back(s.size());
    SetLe(s, at + 10, static_cast<uint32_t>(s.size()), 4);
    s += packed;
    SetLe(s, at + ZooNextAt, static_cast<uint32_t>(s.size()), 4);
    if (m.Extended) SetLe(s, at + 54, ZooCrc16(s.substr(at, end - at)), 2);
  }
  // The closing entry: the tag and a next of 0.
  l.Closing = s.size();
  s += std::string("\xDC\xA7\xC4\xFD", 4);
  s += '\x01';
  s += std::string(46, '\0');
  if (layout) *layout = l;
  return s;
}

}  // namespace qx::test
