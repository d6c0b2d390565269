#include "arc_encoders.h"

#include <array>
#include <memory>

#include "archive_testing.h"

namespace qx::test {
namespace {

constexpr unsigned char Mark = 0x90;
constexpr unsigned Slots = 4096;
constexpr unsigned None = 0xFFFF;

// The string table of methods 5 to 7, as their packer keeps it: a string
// goes to the slot its hash names or, taken, chains on to a free one.
class HashedTable {
 public:
  explicit HashedTable(bool fasterHash) : fasterHash_(fasterHash) {
    for (unsigned c = 0; c < 256; ++c) root_[c] = Add(None, c);
  }
  unsigned Root(unsigned char c) const { return root_[c]; }
  // The slot of string pre + c, or None.
  unsigned Find(unsigned pre, unsigned char c) const {
    unsigned at = Hash(pre, c);
    if (!slot_[at].Used) return None;
    for (;;) {
      if (slot_[at].Prefix == pre && slot_[at].Byte == c) return at;
      if (slot_[at].Next == 0) return None;
      at = slot_[at].Next;
    }
  }
  unsigned Add(unsigned pre, unsigned c) {
    unsigned at = Hash(pre, c);
    if (slot_[at].Used) {
      while (slot_[at].Next != 0) at = slot_[at].Next;
      unsigned free = (at + 101) % Slots;
      while (slot_[free].Used) free = (free + 1) % Slots;
      slot_[at].Next = free;
      at = free;
    }
    slot_[at] = {true, pre, c, 0};
    return at;
  }

 private:
  unsigned Hash(unsigned pre, unsigned c) const {
    const unsigned key = (pre + c) & 0xFFFF;
    if (fasterHash_) return key * 15073u % Slots;
    const unsigned long square = static_cast<unsigned long>(key | 0x800) * (key | 0x800);
    return (square >> 6) % Slots;
  }
  struct Slot {
    bool Used = false;
    unsigned Prefix = None, Byte = 0, Next = 0;
  };
  bool fasterHash_;
  std::array<Slot, Slots> slot_{};
  std::array<unsigned, 256> root_{};
};

}  // namespace

std::string ArcPack(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size();) {
    const char c = data[i];
    if (static_cast<unsigned char>(c) == Mark) {
      out += c;
      out += '\0';
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == c && run < 255) ++run;
    if (run >= 3) {
      out += c;
      out += static_cast<char>(Mark);
      out += static_cast<char>(run);
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

std::vector<unsigned> ArcOldCrunchCodes(std::string_view data, bool fasterHash) {
  std::vector<unsigned> codes;
  if (data.empty()) return codes;
  auto table = std::make_unique<HashedTable>(fasterHash);
  unsigned room = Slots - 256;
  unsigned string = table->Root(static_cast<unsigned char>(data[0]));
  for (size_t i = 1; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    const unsigned longer = table->Find(string, c);
    if (longer != None) {
      string = longer;
      continue;
    }
    codes.push_back(string);
    if (room > 0) {
      table->Add(string, c);
      --room;
    }
    string = table->Root(c);
  }
  codes.push_back(string);
  return codes;
}

std::string TwelveBitCodes(const std::vector<unsigned>& codes) {
  std::string out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    const unsigned a = codes[i];
    out += static_cast<char>(a >> 4);
    if (i + 1 == codes.size()) {
      out += static_cast<char>((a & 0xF) << 4);
      break;
    }
    const unsigned b = codes[i + 1];
    out += static_cast<char>((a & 0xF) << 4 | b >> 8);
    out += static_cast<char>(b & 0xFF);
  }
  return out;
}

std::string LowBitsFirstCodes(const std::vector<unsigned>& codes, int bits) {
  LsbBitWriter w;
  for (unsigned code : codes) w.Put(code, bits);
  return w.Bytes();
}

std::string ArcRecord(const ArcMember& member) {
  std::string out = "\x1A";
  out += static_cast<char>(member.Method);
  std::string name = member.Name.substr(0, 12);
  name.resize(13, '\0');
  out += name;
  PutLe(out, static_cast<uint32_t>(member.Packed.size()), 4);
  PutLe(out, (14u << 9) | (5u << 5) | 1u, 2);  // 1 May 1994
  PutLe(out, 12u << 11, 2);                    // noon
  PutLe(out, Crc16Of(member.Original), 2);
  if (member.Method != 1) PutLe(out, static_cast<uint32_t>(member.Original.size()), 4);
  return out + member.Packed;
}

std::string ArcArchive(const std::vector<ArcMember>& members) {
  std::string out;
  for (const ArcMember& m : members) out += ArcRecord(m);
  return out + std::string("\x1A\0", 2);
}

}  // namespace qx::test
