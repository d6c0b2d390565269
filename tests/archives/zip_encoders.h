#pragma once
// Packers for ZIP's methods of the PKZIP 1.x years (shrink, reduce, implode)
// and a writer of ZIP archives from packed entries, for tests: their archives
// are read by other unzippers as well as ours. Simple, not good: they pack
// correctly, not small. Of the readers Debian has, unzip and 7-Zip read
// shrunk and imploded entries; unar 1.10 misreads partial clears and wants a
// byte past an imploded stream's last code (a byte unzip and 7-Zip take for
// damage); none of them reads reduced entries.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::test {

// What a shrink pass did, to show a test reached what it meant to.
struct ShrinkStats {
  int Widest = 9;  // the widest code, in bits
  int Clears = 0;  // partial clears
};

// The codes from 257 up that may stand for strings at once before a partial
// clear: all of them (8191 - 256), as PKZIP clears when its table is full.
constexpr int ShrinkFullTable = 8192 - 257;

// ZIP method 1. The code width rises (256, 1) only when a code needs it;
// when tableLimit codes are in use the next code is a single byte, and then
// comes a partial clear (256, 2), so that every code's parent is in use.
std::string Shrink(const std::string& data, int tableLimit = ShrinkFullTable, ShrinkStats* stats = nullptr);

// ZIP methods 2 to 5 (factor = method - 1, 1 to 4): copies found in the
// window, then each byte coded by the follower set of the byte before (the
// most frequent followers, up to 32). zerosBefore: copies may reach before the
// start, where the method has zeros.
std::string Reduce(const std::string& data, int factor, bool zerosBefore = false);

// ZIP method 6. bigWindow: 8K window (general purpose flag bit 1);
// literalTree: literals coded by a tree of their own, copies of 3 bytes or
// more (flag bit 2). zerosBefore as for Reduce.
std::string Implode(const std::string& data, bool bigWindow, bool literalTree, bool zerosBefore = false);

// General purpose flag bits of an imploded entry.
constexpr uint16_t ImplodeBigWindow = 0x0002;
constexpr uint16_t ImplodeLiteralTree = 0x0004;

// One entry of a ZIP archive, as it is stored.
struct ZipEntry {
  std::string Name;
  uint16_t Method = 0;  // 0 stored, 1 shrunk, 2 to 5 reduced, 6 imploded
  uint16_t Flags = 0;   // general purpose flags
  std::string Packed;   // the bytes as the method packed them
  uint32_t Size = 0;    // unpacked
  uint32_t Crc = 0;     // CRC-32 of the unpacked bytes
};

// data packed with method by the packers above (for 6, flags choose the
// window and the trees), with its size and CRC.
ZipEntry PackEntry(const std::string& name, const std::string& data, uint16_t method, uint16_t flags = 0);

// A ZIP archive of entries: local headers and data, the central directory,
// its end record. Made by and for MS-DOS, version 1.0, dated 1 January 1990.
std::string ZipArchive(const std::vector<ZipEntry>& entries);

uint32_t ZipCrc(const std::string& data);

}  // namespace qx::test
