#pragma once
// Small ARC writers for the tests: the methods no tool here writes (the
// LZW of methods 5 to 7, ARC's packing ahead of it, method 1's header), and
// code packers to build streams that a decoder must refuse.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

// ARC's packing: runs of 3 to 255 as <byte> 90h <count>, each 90h as 90h 00.
std::string ArcPack(std::string_view data);

// The codes of methods 5 to 7's LZW for data; fasterHash picks method 7's.
std::vector<unsigned> ArcOldCrunchCodes(std::string_view data, bool fasterHash);

// Codes as methods 5 to 7 store them: 12 bits each, high bits first.
std::string TwelveBitCodes(const std::vector<unsigned>& codes);

// Codes of one size, low bits first, as methods 8 and 9 store them while
// their code size is 9 bits.
std::string LowBitsFirstCodes(const std::vector<unsigned>& codes, int bits);

struct ArcMember {
  std::string Name;
  int Method = 2;
  std::string Packed;    // the entry's bytes as stored
  std::string Original;  // what they decode to: its size and CRC-16 go in the header
};

// One member's header and bytes (method 1's header has no original size).
std::string ArcRecord(const ArcMember& member);

// An archive of the members, ended by the end mark.
std::string ArcArchive(const std::vector<ArcMember>& members);

}  // namespace qx::test
