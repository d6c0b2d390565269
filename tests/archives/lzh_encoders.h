#pragma once
// Small packers for the LZH methods that no tool here writes (-lh1-, -lh4-,
// LArc's -lzs- and -lz5-), and a writer of LZH headers of every level.
// What they write is a fixture only once an independent reader (lhasa)
// has read it back; the decoders then read the same bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archives/lzh_static.h"

namespace qx::test {

// Bits written first to the highest bit of each byte; the last byte is
// padded with zeros.
class MsbBitWriter {
 public:
  void Put(uint32_t value, int bits);
  std::string Finish();

 private:
  std::string bytes_;
  uint32_t pending_ = 0;
  int count_ = 0;
};

// A literal (Length == 0, Value the byte) or a match of Length bytes,
// Value bytes back.
struct LzToken {
  uint32_t Length = 0;
  uint32_t Value = 0;
};

// Greedy LZ77 over data, matches window bytes back at most (and into
// prefix, the bytes a method's window starts with, which come before data).
std::vector<LzToken> FindMatches(const std::string& data, const std::string& prefix, size_t window, uint32_t minMatch,
                                 uint32_t maxMatch);

// -lh4- to -lh7-: tokens coded in blocks of at most blockCodes codes.
std::string EncodeLzhStatic(const std::vector<LzToken>& tokens, const archives::LzhStaticShape& shape,
                            size_t blockCodes = 16384);
std::string PackLzhStatic(const std::string& data, const archives::LzhStaticShape& shape, size_t blockCodes = 16384);

std::string PackLh1(const std::string& data);
std::string PackLzs(const std::string& data);
std::string PackLz5(const std::string& data);

// One member of an LZH archive: its header of the given level, then packed.
struct LzhMember {
  std::string Method = "-lh5-";
  int Level = 2;
  std::string Name;    // levels 0 and 1 store it in the header itself
  std::string Folder;  // the folder header (0xFF between folders); level 0 has none
  std::string Packed;
  uint64_t Size = 0;  // the bytes unpacked
  uint16_t Crc = 0;   // of those bytes
  std::optional<uint16_t> UnixMode;
  bool HeaderCrc = true;  // levels 2 and 3
};

std::string LzhMemberBytes(const LzhMember& member);
// A member for data packed as method.
LzhMember MakeLzhMember(const std::string& method, int level, const std::string& name, const std::string& data);
uint16_t LzhCrc(const std::string& data);

}  // namespace qx::test
