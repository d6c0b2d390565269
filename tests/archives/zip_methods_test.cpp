// The decoders of ZIP's PKZIP 1.x methods: shrunk (1), reduced (2-5) and
// imploded (6). Archives packed here are read by the unzippers Debian has
// (Info-ZIP's unzip, 7-Zip, XADMaster's unar) to the very bytes packed, then
// by ours; streams worked out by hand from PKWARE's note on the methods
// check what no other reader here can (reduce) and the fine points of all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_testing.h"
#include "archives/explode.h"
#include "archives/stream.h"
#include "archives/unreduce.h"
#include "archives/unshrink.h"
#include "support/scratch_dir.h"
#include "zip_encoders.h"

namespace qx::archives {
namespace {

using namespace std::string_literals;
using test::Named;
using test::Noise;
using test::StringSink;
using test::ZipEntry;

// ---- Bytes to pack ----

uint32_t Next(uint32_t& x) {
  x = x * 1103515245u + 12345u;
  return x >> 8;
}

// Like an issue's text: words, numbers, CR LF, and now and then the byte
// 144, which reduce must escape.
std::string Text(size_t size, uint32_t seed) {
  static const char* const Words[] = {"the",  "issue", "of",   "March",   "BBS",      "sysop",   "modem", "baud",
                                      "echo", "mail",  "door", "games",   "download", "ratio",   "ANSI",  "art",
                                      "\x90", "node",  "net",  "FidoNet", "upload",   "\r\n\r\n"};
  std::string s;
  uint32_t x = seed;
  while (s.size() < size) {
    const uint32_t r = Next(x);
    s += Words[r % std::size(Words)];
    s += r % 5 == 0 ? "\r\n" : " ";
    if (r % 7 == 0) s += std::to_string(r % 100000);
  }
  s.resize(size);
  return s;
}

// Zeros first (copies from before the start reach them), runs longer than
// the longest copy, bytes that do not repeat, text, more zeros.
std::string Mixed(uint32_t seed) {
  std::string s(200, '\0');
  s += Text(6000, seed);
  s += std::string(1000, 'x');
  s += Noise(3000, seed);
  s += std::string(700, '\x90');
  s += Text(4000, seed + 1);
  s += std::string(400, '\0');
  return s;
}

// ---- Streams worked out by hand ----

// Bits low first, as PKZIP packs them; Code sends a Shannon-Fano code top
// bit first, as the note on imploding says.
using Bits = test::LsbBitWriter;

std::string ShrinkCodes(const std::vector<std::pair<int, int>>& codes) {
  Bits b;
  for (auto [code, width] : codes) b.Put(static_cast<uint32_t>(code), width);
  return b.Bytes();
}

// The stored form of a tree of 64 values, all of length 6: four bytes of
// "16 values of length 6". By the note's construction value v's code is
// 63 - v, sent top bit first.
const std::string Flat64 = "\x03\xF5\xF5\xF5\xF5"s;
// 256 values of length 8: value v's code is 255 - v.
const std::string Flat256 = "\x0F"s + std::string(16, '\xF7');
// 64 values of lengths 1, 2, 7, 7 and 60 of 8. The note's construction,
// counting down from value 63: values 63 to 4 get 0 to 59 (8 bits), value 3
// 0011110, value 2 0011111, value 1 01, value 0 1.
const std::string Uneven64 = "\x06\x00\x01\x16\xF7\xF7\xF7\xB7"s;

struct Case {
  std::string Name;
  uint16_t Method;
  uint16_t Flags;
  std::string Data;
  std::string Packed;
  bool Clears = false;  // a shrunk entry with partial clears
};

// Every entry the readers and our decoders read: packed here, or by hand.
const std::vector<Case>& Cases() {
  static const std::vector<Case> All = [] {
    std::vector<Case> v;
    const std::string text = Text(60000, 1);
    const std::string longText = Text(240000, 2);
    // Packed: shrink with no clear (to 13 bits), full-table clears, clears of
    // a small table, and runs (codes used as soon as they are made).
    v.push_back({"shrink-13-bits.txt", 1, 0, Text(26000, 3), "", false});
    v.push_back({"shrink-full.txt", 1, 0, longText, "", true});
    v.push_back({"shrink-small.txt", 1, 0, text, "", true});
    v.push_back({"shrink-runs.bin", 1, 0, std::string(5000, 'a') + Noise(300, 4) + std::string(3000, '\0'), "", false});
    for (Case& c : v) c.Packed = test::Shrink(c.Data, c.Name == "shrink-small.txt" ? 250 : test::ShrinkFullTable);
    for (uint16_t flags : {0, 2, 4, 6}) {
      const bool big = flags & test::ImplodeBigWindow, literals = flags & test::ImplodeLiteralTree;
      const std::string tag = std::to_string(flags);
      v.push_back({"implode-text-" + tag, 6, flags, text, test::Implode(text, big, literals), false});
      const std::string mixed = Mixed(flags + 10);
      v.push_back({"implode-mixed-" + tag, 6, flags, mixed, test::Implode(mixed, big, literals, true), false});
    }
    for (uint16_t method = 2; method <= 5; ++method) {
      const std::string tag = std::to_string(method);
      v.push_back({"reduce-text-" + tag, method, 0, text, test::Reduce(text, method - 1), false});
      const std::string mixed = Mixed(method + 20);
      v.push_back({"reduce-mixed-" + tag, method, 0, mixed, test::Reduce(mixed, method - 1, true), false});
    }

    // By hand, shrink (9-bit codes unless said): 'a' then 257, the code
    // being made (KwKwK): "a" + "aa".
    v.push_back({"hand-shrink-kwkwk", 1, 0, "aaa", ShrinkCodes({{'a', 9}, {257, 9}}), false});
    // 'a', then 256 1: the next codes are 10 bits wide; 'b', then 257 ("ab").
    v.push_back(
        {"hand-shrink-wider", 1, 0, "abab", ShrinkCodes({{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}}), false});
    // 'a' 'b' (257 = ab) 257 (258 = ba) 'x' (259 = ab x); 256 2 frees the
    // leaves 258 and 259 but not 257, 259's parent; 'y' (258 = xy, the lowest
    // free code), 257 still "ab" (259 = ya), 258 now "xy".
    v.push_back({"hand-shrink-clear", 1, 0, "ababxyabxy",
                 ShrinkCodes({{'a', 9}, {'b', 9}, {257, 9}, {'x', 9}, {256, 9}, {2, 9}, {'y', 9}, {257, 9}, {258, 9}}),
                 true});

    // By hand, implode: flat trees, 4K window, no literal tree (copies of 2
    // or more). Literal 'A' (1, then 8 bits); a copy (0), distance 1: low 6
    // bits 0, upper 0 (code 63 = 111111), length 5: value 3 (code 60 =
    // 111100); a copy from distance 74, before the start: low bits 9, upper
    // 1 (code 62), length 2, value 0 (code 63): two zeros; value 63 (code 0)
    // and an extra byte 1: 63 + 1 + 2 = 66 bytes from distance 1.
    {
      Bits b;
      b.Put(1, 1).Put('A', 8);
      b.Put(0, 1).Put(0, 6).Code(0b111111, 6).Code(0b111100, 6);
      b.Put(0, 1).Put(9, 6).Code(0b111110, 6).Code(0b111111, 6);
      b.Put(0, 1).Put(0, 6).Code(0b111111, 6).Code(0b000000, 6).Put(1, 8);
      v.push_back({"hand-implode-flat", 6, 0, "AAAAAA"s + std::string(68, '\0'), Flat64 + Flat64 + b.Bytes(), false});
    }
    // Three trees, 8K window (7 low bits), copies of 3 or more: 'Q' (code
    // 255 - 0x51), 'R'; a copy from distance 2 (low 1, upper 0) of 3 (value
    // 0): "QRQ"; one from distance 2 * 128 + 1 = 257, before the start, of 4:
    // zeros.
    {
      Bits b;
      b.Put(1, 1).Code(255 - 'Q', 8).Put(1, 1).Code(255 - 'R', 8);
      b.Put(0, 1).Put(1, 7).Code(63, 6).Code(63, 6);
      b.Put(0, 1).Put(0, 7).Code(63 - 2, 6).Code(63 - 1, 6);
      v.push_back({"hand-implode-literals", 6, 6, "QRQRQ"s + std::string(4, '\0'),
                   Flat256 + Flat64 + Flat64 + b.Bytes(), false});
    }
    // The uneven tree as the distance tree, 4K window: 'z' 'y'; a copy from
    // distance 1 (upper 0: code 1) of 2; from distance 1 * 64 + 1 (upper 1:
    // 01, before the start: zeros) of 2; from 2 * 64 + 1 (upper 2: 0011111)
    // and 3 * 64 + 1 (0011110), from 4 * 64 + 1 (00111011), from 63 * 64 + 1
    // (00000000): zeros all.
    {
      Bits b;
      b.Put(1, 1).Put('z', 8).Put(1, 1).Put('y', 8);
      b.Put(0, 1).Put(0, 6).Code(0b1, 1).Code(63, 6);
      b.Put(0, 1).Put(0, 6).Code(0b01, 2).Code(63, 6);
      b.Put(0, 1).Put(0, 6).Code(0b0011111, 7).Code(63, 6);
      b.Put(0, 1).Put(0, 6).Code(0b0011110, 7).Code(63, 6);
      b.Put(0, 1).Put(0, 6).Code(0b00111011, 8).Code(63, 6);
      b.Put(0, 1).Put(0, 6).Code(0b00000000, 8).Code(63, 6);
      v.push_back({"hand-implode-uneven", 6, 0, "zyyy"s + std::string(10, '\0'), Flat64 + Uneven64 + b.Bytes(), false});
    }

    // By hand, reduce: with every follower set empty (256 lengths of 0: 192
    // zero bytes) each byte is 8 plain bits. Factor 1: "AB", DLE 02 01: a
    // copy of 2 + 3 from distance 0 * 256 + 1 + 1.
    const std::string empty(192, '\0');
    v.push_back({"hand-reduce-1", 2, 0, "ABABABA", empty + "AB\x90\x02\x01"s, false});
    // Factor 2: 'x', DLE 3F (length 63: the most, so a byte more) 02 00:
    // 63 + 2 + 3 bytes from distance 1; then DLE 00, the byte 144 itself.
    v.push_back({"hand-reduce-2", 3, 0, std::string(69, 'x') + "\x90", empty + "x\x90\x3F\x02\x00\x90\x00"s, false});
    // Factor 3: 'q', DLE E1 FF: upper 3 bits 7, length 1 + 3, distance
    // 7 * 256 + 255 + 1 = 2048, before the start: zeros.
    v.push_back({"hand-reduce-3", 4, 0, "q"s + std::string(4, '\0'), empty + "q\x90\xE1\xFF"s, false});
    // Factor 4: 300 bytes, then DLE 11 2B: upper 4 bits 1, length 1 + 3,
    // distance 256 + 43 + 1 = 300: the first four bytes again.
    {
      std::string start;
      for (int i = 0; i < 300; ++i) start.push_back(static_cast<char>('a' + i % 26));
      v.push_back({"hand-reduce-4", 5, 0, start + "abcd", empty + start + "\x90\x11\x2B"s, false});
    }
    // Follower sets, factor 1: S(0) = {H}, S('H') = {e, i}, S('i') = {!, ' ',
    // p}, stored from S(255) down. Then, from the byte 0 before the start:
    // 0 and index 0 in 1 bit (a set of one still takes a bit): 'H'; 0, 1
    // (in 1 bit): 'i'; 0, 00 (2 bits): '!'; S('!') is empty: 'H' in 8 bits;
    // 1 (not in the set), 'x' in 8 bits.
    {
      Bits b;
      for (int j = 255; j >= 0; --j) {
        if (j == 'i')
          b.Put(3, 6).PutBytes("! p");
        else if (j == 'H')
          b.Put(2, 6).PutBytes("ei");
        else if (j == 0)
          b.Put(1, 6).PutBytes("H");
        else
          b.Put(0, 6);
      }
      b.Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 2).Put('H', 8).Put(1, 1).Put('x', 8);
      v.push_back({"hand-reduce-followers", 2, 0, "Hi!Hx", b.Bytes(), false});
    }
    return v;
  }();
  return All;
}

// ---- Running our decoders ----

Decoded DecodeMethod(Input& in, Output& out, uint16_t method, uint16_t flags) {
  if (method == 1) return Unshrink(in, out);
  if (method >= 2 && method <= 5) return Unreduce(in, out, method - 1);
  return Explode(in, out, flags & test::ImplodeBigWindow, flags & test::ImplodeLiteralTree);
}

test::Decoding Decode(uint16_t method, uint16_t flags, const std::string& packed, uint64_t size,
                      uint64_t sinkLimit = UINT64_MAX) {
  return test::DecodeString([=](Input& in, Output& out) { return DecodeMethod(in, out, method, flags); }, packed, size,
                            sinkLimit);
}

// Equal bytes, or where they first differ (not 200K of both).
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes, not " << want.size() << "; they first differ at byte "
                                       << at;
}

// ---- Running the other readers ----

struct Reader {
  std::string Name;
  std::vector<std::string> Test;     // "ZIP" stands for the archive
  std::vector<std::string> Extract;  // and "DIR" for where to
  // unar 1.10.1 forgets the code before a partial clear (the code after it
  // makes no string), where unzip and 7-Zip, as PKWARE's note, keep it.
  bool ReadsPartialClears;
  // It reads a byte past an imploded entry's last code; unzip and 7-Zip
  // find fault with any byte the codes do not use.
  bool WantsByteAfterImplode;
};

void PrintTo(const Reader& reader, std::ostream* os) { *os << reader.Name; }

std::vector<std::string> Fill(std::vector<std::string> args, const std::string& zip, const std::string& dir) {
  for (std::string& a : args) {
    if (a == "ZIP") a = zip;
    if (a == "DIR") a = dir;
    if (a == "-oDIR") a = "-o" + dir;
  }
  return args;
}

class OtherReaderTest : public ::testing::TestWithParam<Reader> {};

TEST_P(OtherReaderTest, ReadsOurShrunkAndImplodedEntriesToTheirBytes) {
  const Reader& reader = GetParam();
  test::ScratchDir dir;
  std::vector<ZipEntry> entries;
  std::vector<const Case*> cases;
  for (const Case& c : Cases()) {
    if (c.Method != 1 && c.Method != 6) continue;  // no reader here reduces
    if (c.Clears && !reader.ReadsPartialClears) continue;
    ZipEntry e{c.Name, c.Method, c.Flags, c.Packed, static_cast<uint32_t>(c.Data.size()), test::ZipCrc(c.Data)};
    if (c.Method == 6 && reader.WantsByteAfterImplode) e.Packed.push_back('\0');
    // Our decoders read what this reader reads.
    const test::Decoding ours = Decode(c.Method, c.Flags, e.Packed, e.Size);
    EXPECT_EQ(ours.Status, Decoded::Ok) << c.Name << ": " << Named(ours.Status);
    EXPECT_TRUE(SameBytes(ours.Bytes, c.Data)) << c.Name;
    entries.push_back(e);
    cases.push_back(&c);
  }
  dir.Write("old.zip", test::ZipArchive(entries));
  const test::ToolRun tested = test::RunToolOutput(Fill(reader.Test, "old.zip", "out"));
  EXPECT_EQ(tested.Status, 0) << tested.Out;
  const test::ToolRun extracted = test::RunToolOutput(Fill(reader.Extract, "old.zip", "out"));
  ASSERT_EQ(extracted.Status, 0) << extracted.Out;
  for (const Case* c : cases) EXPECT_TRUE(SameBytes(test::ReadFile(dir.Path() / "out" / c->Name), c->Data)) << c->Name;
}

INSTANTIATE_TEST_SUITE_P(
    Debian, OtherReaderTest,
    ::testing::Values(
        Reader{"unzip", {"unzip", "-t", "-qq", "ZIP"}, {"unzip", "-qq", "-o", "ZIP", "-d", "DIR"}, true, false},
        Reader{"p7zip", {"7z", "t", "ZIP"}, {"7z", "x", "-y", "-oDIR", "ZIP"}, true, false},
        Reader{"unar", {"lsar", "-t", "ZIP"}, {"unar", "-q", "-f", "-D", "-o", "DIR", "ZIP"}, false, true}),
    [](const ::testing::TestParamInfo<Reader>& info) { return info.param.Name; });

// ---- Our decoders alone ----

TEST(ZipMethodFixtures, ReachWhatTheyMeanTo) {
  test::ShrinkStats wide, full, small;
  test::Shrink(Text(26000, 3), test::ShrinkFullTable, &wide);
  test::Shrink(Text(240000, 2), test::ShrinkFullTable, &full);
  test::Shrink(Text(60000, 1), 250, &small);
  EXPECT_EQ(wide.Widest, 13);
  EXPECT_EQ(wide.Clears, 0);
  EXPECT_EQ(full.Widest, 13);
  EXPECT_GE(full.Clears, 2);
  EXPECT_EQ(small.Widest, 9);
  EXPECT_GE(small.Clears, 20);
}

TEST(ZipMethodDecoders, ReadEveryEntryToItsBytesAndCrc) {
  for (const Case& c : Cases()) {
    const test::Decoding r = Decode(c.Method, c.Flags, c.Packed, c.Data.size());
    EXPECT_EQ(r.Status, Decoded::Ok) << c.Name << ": " << Named(r.Status);
    EXPECT_TRUE(SameBytes(r.Bytes, c.Data)) << c.Name;
    EXPECT_EQ(r.Crc, test::ZipCrc(c.Data)) << c.Name;
  }
}

TEST(ZipMethodDecoders, StopAtTheDeclaredSize) {
  for (const Case& c : Cases()) {
    for (size_t size : {size_t{0}, size_t{1}, c.Data.size() / 2, c.Data.size() - 1}) {
      const test::Decoding r = Decode(c.Method, c.Flags, c.Packed, size);
      EXPECT_EQ(r.Status, Decoded::Ok) << c.Name << " to " << size << ": " << Named(r.Status);
      EXPECT_TRUE(SameBytes(r.Bytes, c.Data.substr(0, size))) << c.Name << " to " << size;
    }
  }
}

TEST(ZipMethodDecoders, StopWhenTheSinkRefuses) {
  for (const Case& c : Cases()) {
    if (c.Data.size() < 40000) continue;  // past the output's buffer
    const test::Decoding r = Decode(c.Method, c.Flags, c.Packed, c.Data.size(), 20000);
    EXPECT_EQ(r.Status, Decoded::Stopped) << c.Name << ": " << Named(r.Status);
    EXPECT_TRUE(r.Bytes.empty()) << c.Name;  // its one write was refused whole
  }
}

TEST(ZipMethodDecoders, CutStreamsAreTruncated) {
  for (const Case& c : Cases()) {
    const size_t n = c.Packed.size();
    for (size_t keep : {size_t{0}, size_t{1}, n / 3, n - 2, n - 1}) {
      if (keep >= n) continue;
      const test::Decoding r = Decode(c.Method, c.Flags, c.Packed.substr(0, keep), c.Data.size());
      EXPECT_EQ(r.Status, Decoded::Truncated) << c.Name << " cut to " << keep << ": " << Named(r.Status);
      EXPECT_TRUE(SameBytes(r.Bytes, c.Data.substr(0, r.Bytes.size()))) << c.Name << " cut to " << keep;
    }
  }
}

TEST(ZipMethodDecoders, ReportAnArchiveThatCannotBeRead) {
  test::FailingBytes bytes(std::string(1000, '\0'));
  for (uint16_t method : {1, 2, 5, 6}) {
    Input in(bytes, 0, 1000);
    StringSink sink;
    Output out(sink, 100);
    EXPECT_EQ(DecodeMethod(in, out, method, 6), Decoded::ReadError) << "method " << method;
  }
}

TEST(ZipMethodDecoders, DamagedStreamsFail) {
  std::string tooMany = Bits().Put(33, 6).Bytes();  // S(255) of 33 bytes
  std::string pastTheSet;                           // S(0) = {a, b, c}, then index 3
  {
    Bits b;
    for (int j = 255; j > 0; --j) b.Put(0, 6);
    b.Put(3, 6).PutBytes("abc").Put(0, 1).Put(3, 2);
    pastTheSet = b.Bytes() + std::string(4, '\0');
  }
  struct Damage {
    const char* What;
    uint16_t Method, Flags;
    std::string Packed;
  };
  const std::vector<Damage> damages = {
      {"a first code not yet made", 1, 0, ShrinkCodes({{300, 9}})},
      {"a first code about to be made, with none before", 1, 0, ShrinkCodes({{257, 9}})},
      {"a code past the one about to be made", 1, 0, ShrinkCodes({{'a', 9}, {258, 9}})},
      // 257 = ab, 258 = ba, 259 = ab, 260 = ba x; the clear keeps only 258.
      {"a code cleared", 1, 0,
       ShrinkCodes({{'a', 9}, {'b', 9}, {'a', 9}, {258, 9}, {'x', 9}, {256, 9}, {2, 9}, {259, 9}})},
      {"256 then 3", 1, 0, ShrinkCodes({{'a', 9}, {256, 9}, {3, 9}})},
      {"codes wider than 13 bits", 1, 0,
       ShrinkCodes({{'a', 9},
                    {256, 9},
                    {1, 9},
                    {256, 10},
                    {1, 10},
                    {256, 11},
                    {1, 11},
                    {256, 12},
                    {1, 12},
                    {256, 13},
                    {1, 13}})},
      {"a follower set of 33", 2, 0, tooMany + std::string(400, '\0')},
      {"an index past its follower set", 5, 0, pastTheSet},
      {"a tree of 65 values", 6, 0, "\x04\xF5\xF5\xF5\xF5\x00"s + Flat64 + std::string(8, '\0')},
      {"a tree of 63 values", 6, 0, "\x03\xF5\xF5\xF5\xE5"s + Flat64 + std::string(8, '\0')},
      {"a tree too full (64 of 5 bits)", 6, 0, "\x03\xF4\xF4\xF4\xF4"s + Flat64 + std::string(8, '\0')},
      {"a tree not full (64 of 7 bits)", 6, 0, Flat64 + "\x03\xF6\xF6\xF6\xF6"s + std::string(8, '\0')},
      {"a literal tree not full (256 of 9 bits)", 6, 4,
       "\x0F"s + std::string(16, '\xF8') + Flat64 + Flat64 + std::string(8, '\0')},
  };
  for (const Damage& d : damages) {
    const test::Decoding r = Decode(d.Method, d.Flags, d.Packed, 1000);
    EXPECT_EQ(r.Status, Decoded::Damaged) << d.What << ": " << Named(r.Status);
    EXPECT_LE(r.Bytes.size(), 1000u) << d.What;
  }
}

TEST(ZipMethodDecoders, NothingToDecodeIsNothingRead) {
  test::FailingBytes bytes(std::string(1000, '\0'));
  for (uint16_t method : {1, 2, 5, 6}) {
    Input in(bytes, 0, 1000);
    StringSink sink;
    Output out(sink, 0);
    EXPECT_EQ(DecodeMethod(in, out, method, 0), Decoded::Ok) << "method " << method;
    EXPECT_EQ(in.Consumed(), 0u) << "method " << method;
  }
}

TEST(ZipMethodDecoders, ReduceFactorsAreOneToFour) {
  MemoryBytes none(nullptr, 0);
  for (int factor : {0, 5}) {
    Input in(none, 0, 0);
    StringSink sink;
    Output out(sink, 10);
    EXPECT_EQ(Unreduce(in, out, factor), Decoded::UnknownMethod) << factor;
  }
}

// Bytes of no method at all: each decoder ends with a status, within the
// declared size (under the sanitizers, within its buffers too).
TEST(ZipMethodDecoders, NoiseEndsWithinTheSize) {
  int ok = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const std::string packed = Noise(64 + seed * 7 % 900, seed);
    const uint16_t method = static_cast<uint16_t>(1 + seed % 6);
    const uint16_t flags = static_cast<uint16_t>(seed / 6 % 4 * 2);
    const test::Decoding r = Decode(method, flags, packed, 5000);
    EXPECT_LE(r.Bytes.size(), 5000u);
    EXPECT_EQ(r.Bytes.size() + r.Left, 5000u);
    if (r.Status == Decoded::Ok) ++ok;
  }
  EXPECT_LT(ok, 300);  // noise is not all good streams
}

}  // namespace
}  // namespace qx::archives
