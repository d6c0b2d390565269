#include "archives/inflate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_testing.h"
#include "support/scratch_dir.h"

namespace qx::archives {
namespace {

using test::Crc32Of;
using test::Le;
using test::Named;
using test::Noise;

// A deflate stream bit by bit: values go in lowest bit first (Put), Huffman
// codes first bit first (Code).
using BitWriter = test::LsbBitWriter;

// The decoded bytes of a stream, declared bytes at most, into a sink that
// takes limit.
test::Decoding Decode(const std::string& packed, bool deflate64, uint64_t declared = 1 << 24,
                      uint64_t limit = UINT64_MAX) {
  return test::DecodeString([deflate64](Input& in, Output& out) { return Inflate(in, out, deflate64); }, packed,
                            declared, limit);
}

// gzip's deflate stream of data (its header, written with -n, and trailer cut off).
std::string Gzipped(const std::string& data, const std::string& level) {
  qx::test::ScratchDir dir;
  dir.Write("in", data);
  const test::ToolRun gzip = test::RunToolOutput({"gzip", "-n", "-c", level, "in"});
  EXPECT_EQ(gzip.Status, 0) << "gzip failed";
  const std::string& gz = gzip.Out;
  if (gz.size() < 18 || gz[3] != 0) {
    ADD_FAILURE() << "gzip wrote no plain header";
    return "";
  }
  return gz.substr(10, gz.size() - 18);
}

// What gzip makes of a deflate stream: its status testing it and the bytes it gives.
test::Decoding Gunzipped(const std::string& stream, const std::string& expected) {
  qx::test::ScratchDir dir;
  dir.Write("s.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + stream + Le(Crc32Of(expected), 4) +
                        Le(expected.size(), 4));
  const test::ToolRun gzip = test::RunToolOutput({"gzip", "-dc", "s.gz"});
  return {gzip.Status == 0 ? Decoded::Ok : Decoded::Damaged, gzip.Out, 0, 0};
}

// Canonical codes of code lengths (0: no code).
std::vector<uint32_t> Canonical(const std::vector<int>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (int len = 1; len <= 15; ++len, code <<= 1)
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = code++;
  return codes;
}

void StoredBlock(BitWriter& w, bool final, const std::string& data) {
  w.Put(final, 1);
  w.Put(0, 2);
  w.Raw(Le(data.size(), 2) + Le(~data.size() & 0xFFFF, 2) + data);
}

// Symbols of the fixed code.
void FixedSymbol(BitWriter& w, int s) {
  if (s < 144)
    w.Code(0x30 + s, 8);
  else if (s < 256)
    w.Code(0x190 + s - 144, 9);
  else if (s < 280)
    w.Code(s - 256, 7);
  else
    w.Code(0xC0 + s - 280, 8);
}

// A length's symbol with its extra bits (count, value), and a distance's.
struct Coded {
  int Symbol, Extra;
  uint32_t Value;
};
Coded LengthCode(int length, bool deflate64) {
  static const int Base[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                               27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
  if (length > 258) return {285, 16, static_cast<uint32_t>(length - 3)};  // Deflate64's only
  if (length == 258 && !deflate64) return {285, 0, 0};
  int i = 27;
  while (Base[i] > length) --i;
  return {257 + i, i < 8 ? 0 : (i - 4) / 4, static_cast<uint32_t>(length - Base[i])};
}
Coded DistanceCode(int distance) {
  for (int d = 31; d >= 0; --d) {
    const int extra = d < 4 ? 0 : d / 2 - 1;
    const int base = d < 4 ? d + 1 : (2 + d % 2) << extra | 1;
    if (distance >= base) return {d, extra, static_cast<uint32_t>(distance - base)};
  }
  return {0, 0, 0};
}

void FixedMatch(BitWriter& w, int length, int distance, bool deflate64 = false) {
  const Coded l = LengthCode(length, deflate64);
  FixedSymbol(w, l.Symbol);
  w.Put(l.Value, l.Extra);
  const Coded d = DistanceCode(distance);
  w.Code(d.Symbol, 5);
  w.Put(d.Value, d.Extra);
}

// What the matches give, by the format's rule (bytes copied one by one).
void Expand(std::string& s, int length, int distance) {
  for (int i = 0; i < length; ++i) s += s[s.size() - distance];
}

// A dynamic block's header: the code lengths' own code (by symbol), then
// each length as that code's symbol with its extra bits.
struct LengthItem {
  int Symbol;
  uint32_t Extra = 0;
};
void DynamicHeader(BitWriter& w, int literalCount, int distanceCount, const std::vector<int>& codeLengths,
                   const std::vector<LengthItem>& items) {
  static const int Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(literalCount - 257, 5);
  w.Put(distanceCount - 1, 5);
  w.Put(19 - 4, 4);
  for (int s : Order) w.Put(codeLengths[s], 3);
  const std::vector<uint32_t> codes = Canonical(codeLengths);
  for (const LengthItem& item : items) {
    w.Code(codes[item.Symbol], codeLengths[item.Symbol]);
    if (item.Symbol >= 16) w.Put(item.Extra, item.Symbol == 16 ? 2 : item.Symbol == 17 ? 3 : 7);
  }
}

// A complete code for the code lengths: 13 codes of 4 bits, 6 of 5.
std::vector<int> PlainCodeLengths() {
  std::vector<int> c(19, 4);
  for (int s = 13; s < 19; ++s) c[s] = 5;
  return c;
}

// Literals of 9 bits, end of block 2, lengths 3 and 4 of 3: a complete code.
std::vector<int> PlainLiteralLengths() {
  std::vector<int> l(256, 9);
  l.insert(l.end(), {2, 3, 3});
  return l;
}

std::vector<LengthItem> Items(const std::vector<int>& lengths) {
  std::vector<LengthItem> items;
  for (int len : lengths) items.push_back({len});
  return items;
}

// A dynamic block with these codes whose data are the given literal/length
// symbols (each length followed by distance symbol 0 with no extra bits).
std::string DynamicBlock(std::vector<int> literalLengths, const std::vector<int>& distanceLengths,
                         const std::vector<int>& symbols) {
  BitWriter w;
  std::vector<int> all = literalLengths;
  all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
  DynamicHeader(w, static_cast<int>(literalLengths.size()), static_cast<int>(distanceLengths.size()),
                PlainCodeLengths(), Items(all));
  const std::vector<uint32_t> codes = Canonical(literalLengths);
  const std::vector<uint32_t> distanceCodes = Canonical(distanceLengths);
  for (int s : symbols) {
    w.Code(codes[s], literalLengths[s]);
    if (s > 256) w.Code(distanceCodes[0], distanceLengths[0]);
  }
  return w.Bytes();
}

TEST(InflateTest, ReadsWhatGzipPacks) {
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"a word", "hello"},
      {"300K of text", test::Text(300 * 1024, 1)},
      {"200K of noise (stored blocks)", Noise(200 * 1024, 7)},
      {"2M of zeros (the longest matches)", std::string(2 << 20, '\0')},
  };
  for (const Case& c : cases)
    for (const char* level : {"-1", "-9"}) {
      const test::Decoding r = Decode(Gzipped(c.data, level), false);
      EXPECT_EQ(Named(r.Status), Named(Decoded::Ok)) << c.what << " " << level;
      EXPECT_TRUE(r.Bytes == c.data) << c.what << " " << level;
    }
}

TEST(InflateTest, EveryCutOfAStreamIsTruncated) {
  // Dynamic blocks, stored ones, and a fixed one (whose end code, all zero bits, is the last byte's).
  for (const std::string& data : {test::Text(3000, 1), Noise(700, 7), test::Text(40, 1)}) {
    const std::string packed = Gzipped(data, "-9");
    ASSERT_GT(packed.size(), 20u);
    for (size_t n = 0; n < packed.size(); ++n)
      ASSERT_EQ(Named(Decode(packed.substr(0, n), false).Status), Named(Decoded::Truncated))
          << n << " of " << packed.size();
    EXPECT_EQ(Named(Decode(packed, false).Status), Named(Decoded::Ok));
  }
}

// Hand-made streams, each read as gzip reads it: a fault where gzip finds one.
TEST(InflateTest, HandMadeStreamsAreJudgedAsGzipJudgesThem) {
  struct Case {
    const char* what;
    std::string stream;
    Decoded expected;
    std::string bytes;  // when Ok
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, const BitWriter& w, Decoded expected, std::string bytes = "") {
    cases.push_back({what, w.Bytes(), expected, bytes});
  };
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(3, 2);
    add("block type 3", w, Decoded::Damaged);
  }
  {
    BitWriter w;
    StoredBlock(w, true, "abc");
    add("a stored block", w, Decoded::Ok, "abc");
  }
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(0, 2);
    w.Raw(Le(3, 2) + Le(~3 & 0xFEFF, 2) + "abc");
    add("a stored block whose length check fails", w, Decoded::Damaged);
  }
  const auto fixed = [](std::initializer_list<int> literals, int length, int distance, int tail = -1) {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    for (int c : literals) FixedSymbol(w, c);
    if (length) FixedMatch(w, length, distance);
    if (tail >= 0) FixedSymbol(w, tail);
    FixedSymbol(w, 256);
    return w;
  };
  add("a match two back after two bytes", fixed({'a', 'b'}, 3, 2), Decoded::Ok, "ababa");
  add("a match two back after one byte", fixed({'a'}, 3, 2), Decoded::Damaged);
  add("length code 285 is 258 in deflate", fixed({'z'}, 258, 1, 'y'), Decoded::Ok, std::string(259, 'z') + "y");
  add("length code 286", fixed({'a'}, 0, 0, 286), Decoded::Damaged);
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    FixedSymbol(w, 'a');
    FixedSymbol(w, 257);
    w.Code(30, 5);
    w.Put(0, 14);
    FixedSymbol(w, 256);
    add("distance code 30 in deflate", w, Decoded::Damaged);
  }

  const std::vector<int> plain = PlainLiteralLengths();
  const auto dynamic = [](const std::vector<int>& codeLengths, const std::vector<LengthItem>& items,
                          int literalCount = 259, int distanceCount = 1) {
    BitWriter w;
    DynamicHeader(w, literalCount, distanceCount, codeLengths, items);
    w.Put(0, 32);
    return w;
  };
  {
    std::vector<int> over = PlainCodeLengths();
    over[18] = 4;  // 14 codes of 4 bits and 5 of 5
    add("the code lengths' code over-subscribed", dynamic(over, {}), Decoded::Damaged);
    std::vector<int> under = PlainCodeLengths();
    under[18] = 0;
    add("the code lengths' code incomplete", dynamic(under, {}), Decoded::Damaged);
  }
  {
    std::vector<int> over = plain;
    over[257] = 2;
    std::vector<LengthItem> items = Items(over);
    items.push_back({1});
    add("the literal code over-subscribed", dynamic(PlainCodeLengths(), items), Decoded::Damaged);
    std::vector<int> under = plain;
    under[258] = 4;
    items = Items(under);
    items.push_back({1});
    add("the literal code incomplete", dynamic(PlainCodeLengths(), items), Decoded::Damaged);
    std::vector<int> noEnd(256, 8);
    noEnd.insert(noEnd.end(), {0, 0, 0});
    items = Items(noEnd);
    items.push_back({1});
    add("no end-of-block code", dynamic(PlainCodeLengths(), items), Decoded::Damaged);
  }
  {
    std::vector<LengthItem> items = {{16, 0}};
    add("a repeat with no length before it", dynamic(PlainCodeLengths(), items), Decoded::Damaged);
    items = Items(plain);
    items.push_back({18, 0});  // 11 zeros where one length is left
    add("zeros past the last length", dynamic(PlainCodeLengths(), items), Decoded::Damaged);
  }
  {
    // 17 gives four zeros: three literal lengths and the first distance length.
    std::vector<int> lengths = plain;
    lengths.resize(259 + 3, 0);
    BitWriter w;
    std::vector<LengthItem> items = Items(plain);
    items.push_back({17, 1});
    items.push_back({1});
    DynamicHeader(w, 262, 2, PlainCodeLengths(), items);
    const std::vector<uint32_t> codes = Canonical(lengths);
    for (int s : {int{'a'}, int{'b'}, 257}) w.Code(codes[s], lengths[s]);
    w.Put(0, 1);  // distance code 1, distance 2
    w.Code(codes[256], lengths[256]);
    add("a repeat across the two codes' lengths", w, Decoded::Ok, "ababa");
  }
  {
    std::vector<int> lengths(287, 0);
    lengths[256] = 1;
    lengths[0] = 1;
    std::vector<LengthItem> items = Items(lengths);
    items.push_back({1});
    add("287 literal lengths", dynamic(PlainCodeLengths(), items, 287), Decoded::Damaged);
    items = Items(plain);
    for (int i = 0; i < 32; ++i) items.push_back({5});
    add("32 distance lengths", dynamic(PlainCodeLengths(), items, 259, 32), Decoded::Damaged);
  }
  // A single distance code is sent with one bit; no distance code at all is allowed too.
  cases.push_back({"one distance code of one bit", DynamicBlock(plain, {1}, {'x', 257, 256}), Decoded::Ok, "xxxx"});
  cases.push_back({"no distance codes", DynamicBlock(plain, {0}, {'q', 'r', 256}), Decoded::Ok, "qr"});
  cases.push_back({"a match with no distance codes", DynamicBlock(plain, {0}, {'q', 257, 256}), Decoded::Damaged, ""});
  cases.push_back({"two distance codes, incomplete", DynamicBlock(plain, {1, 2}, {'q', 256}), Decoded::Damaged, ""});
  {
    // Codes of 1 to 13 bits for bytes 0 to 12, then four of 15 bits.
    std::vector<int> lengths(258, 0);
    for (int s = 0; s < 13; ++s) lengths[s] = s + 1;
    lengths[13] = lengths[14] = lengths[256] = lengths[257] = 15;
    const std::string stream = DynamicBlock(lengths, {1}, {14, 13, 12, 0, 257, 256});
    const std::string expected("\x0e\x0d\x0c\0\0\0\0", 7);
    cases.push_back({"codes of up to 15 bits", stream, Decoded::Ok, expected});
  }

  for (const Case& c : cases) {
    const test::Decoding r = Decode(c.stream, false);
    EXPECT_EQ(Named(r.Status), Named(c.expected)) << c.what;
    if (c.expected == Decoded::Ok) {
      EXPECT_EQ(r.Bytes, c.bytes) << c.what;
    }
    const test::Decoding g = Gunzipped(c.stream, c.bytes);
    EXPECT_EQ(Named(g.Status), Named(c.expected)) << "gzip: " << c.what;
    if (c.expected == Decoded::Ok) {
      EXPECT_EQ(g.Bytes, c.bytes) << "gzip: " << c.what;
    }
  }
}

// A ZIP of one entry of packed bytes of method 9, for the readers that know Deflate64.
std::string Deflate64Zip(const std::string& packed, const std::string& data) {
  const std::string name = "d64.bin";
  const std::string common = Le(9, 2) + Le(0, 4) + Le(Crc32Of(data), 4) + Le(packed.size(), 4) + Le(data.size(), 4) +
                             Le(name.size(), 2) + Le(0, 2);
  const std::string local = "PK\3\4" + Le(21, 2) + Le(0, 2) + common + name;
  const std::string central = "PK\1\2" + Le(21, 2) + Le(21, 2) + Le(0, 2) + common + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                              Le(0, 4) + Le(0, 4) + name;
  return local + packed + central + "PK\5\6" + Le(0, 4) + Le(1, 2) + Le(1, 2) + Le(central.size(), 4) +
         Le(local.size() + packed.size(), 4) + Le(0, 2);
}

TEST(InflateTest, Deflate64LongLengthsAndFarDistances) {
  // History from a stored block, then matches only Deflate64 has: a
  // length of 65538 (code 285 and 16 bits), distances from codes 30 and
  // 31, the farthest (65536) after the window has slid.
  std::string expected = Noise(50000, 7);
  BitWriter w;
  StoredBlock(w, false, expected);
  w.Put(1, 1);
  w.Put(1, 2);
  const std::pair<int, int> matches[] = {{65538, 49153}, {3, 32769}, {258, 40000}, {65538, 65536}, {1000, 65536}};
  for (auto [length, distance] : matches) {
    FixedMatch(w, length, distance, true);
    Expand(expected, length, distance);
  }
  FixedSymbol(w, 'e');
  FixedSymbol(w, 256);
  expected += 'e';
  const std::string stream = w.Bytes();

  qx::test::ScratchDir dir;
  dir.Write("d64.zip", Deflate64Zip(stream, expected));
  const test::ToolRun unzip = test::RunToolOutput({"unzip", "-p", "d64.zip"});
  ASSERT_EQ(unzip.Status, 0);
  EXPECT_TRUE(unzip.Out == expected) << "unzip reads it otherwise";
  const test::ToolRun sevenZip = test::RunToolOutput({"7z", "x", "-so", "d64.zip"});
  ASSERT_EQ(sevenZip.Status, 0);
  EXPECT_TRUE(sevenZip.Out == expected) << "7z reads it otherwise";

  const test::Decoding r = Decode(stream, true);
  EXPECT_EQ(Named(r.Status), Named(Decoded::Ok));
  EXPECT_TRUE(r.Bytes == expected);
  // Deflate reads the same codes otherwise: 285 is 258 with no extra bits, distance code 30 cannot be.
  EXPECT_EQ(Named(Decode(stream, false).Status), Named(Decoded::Damaged));
}

TEST(InflateTest, MoreThanDeclaredIsBadSize) {
  for (const std::string& data : {test::Text(100000, 1), Noise(100000, 7)}) {
    const std::string packed = Gzipped(data, "-6");
    for (uint64_t declared : {uint64_t{0}, uint64_t{1}, uint64_t{99999}}) {
      const test::Decoding r = Decode(packed, false, declared);
      EXPECT_EQ(Named(r.Status), Named(Decoded::BadSize)) << declared;
      EXPECT_LE(r.Bytes.size(), declared);
      EXPECT_EQ(r.Bytes, data.substr(0, r.Bytes.size()));
    }
    EXPECT_EQ(Named(Decode(packed, false, 100000).Status), Named(Decoded::Ok));
  }
}

TEST(InflateTest, ABombStopsWhereTheSinkRefuses) {
  const uint64_t size = 32ull << 20;
  const std::string packed = Gzipped(std::string(size, '\0'), "-9");
  ASSERT_LT(packed.size() * 1000, size) << "not a 1000:1 stream";
  const uint64_t limit = 1 << 20;
  const test::Decoding r = Decode(packed, false, size, limit);
  EXPECT_EQ(Named(r.Status), Named(Decoded::Stopped));
  EXPECT_LE(r.Bytes.size(), limit);
  EXPECT_GE(r.Bytes.size(), limit / 2);
}

}  // namespace
}  // namespace qx::archives
