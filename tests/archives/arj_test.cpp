// ARJ archives as Debian's arj writes them (methods 0 to 4, folders, a
// self-extractor, garbled entries, volumes), archives built here byte by
// byte that arj itself accepts first, and damaged ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive_testing.h"
#include "archives/arj_fast.h"
#include "archives/arj_reader.h"
#include "lzh_encoders.h"
#include "support/scratch_dir.h"

namespace qx::archives {
namespace {

namespace fs = std::filesystem;
using Step = ArchiveReader::Step;
using test::BytesOf;
using test::Crc32Of;
using test::GetLe;
using test::Listed;
using test::Listing;
using test::Noise;
using test::PutLe;
using test::SetLe;
using test::StringSink;
using test::Text;

// Every entry of an archive, the data of those that are not encrypted.
Listing Read(const std::string& archive) {
  MemoryBytes bytes = BytesOf(archive);
  return test::ListAll(*OpenArj(bytes));
}

// The header CRC-32 of the header at offset at, made right again after a patch.
void Reseal(std::string& archive, size_t at) {
  const size_t size = GetLe(archive, at + 2, 2);
  SetLe(archive, at + 4 + size, Crc32Of(archive.substr(at + 4, size)), 4);
}

// The basic header's fields, at their offsets after the id and size.
constexpr size_t MethodAt = 4 + 5, PackedAt = 4 + 12, SizeAt = 4 + 16, CrcAt = 4 + 20;

// Where the local header of the entry named name is, in an archive arj
// wrote (no extended headers, names after 30 bytes of fields or more).
std::optional<size_t> HeaderOf(const std::string& a, const std::string& name) {
  for (size_t p = 0, n = 0; p + 4 <= a.size(); ++n) {
    const size_t size = GetLe(a, p + 2, 2);
    if (size == 0) break;
    const size_t first = static_cast<uint8_t>(a[p + 4]);
    if (n > 0 && a.compare(p + 4 + first, name.size() + 1, name.c_str(), name.size() + 1) == 0) return p;
    p += 4 + size + 4 + 2 + (n > 0 ? GetLe(a, p + PackedAt, 4) : 0);
  }
  return std::nullopt;
}

// One entry of an archive written here.
struct Item {
  Item(std::string name, std::string packed, uint32_t size, uint32_t crc, uint8_t method = 0, uint8_t type = 0)
      : Name(std::move(name)), Packed(std::move(packed)), Size(size), Crc(crc), Method(method), Type(type) {}
  std::string Name;
  std::string Packed;
  uint32_t Size = 0;
  uint32_t Crc = 0;
  uint8_t Method = 0;
  uint8_t Type = 0;  // 0 binary, 1 text, 3 folder, 4 volume label
  uint8_t Flags = 0;
  std::string Extended;  // an extended header's bytes, none when empty
};

Item Stored(const std::string& name, const std::string& data) {
  return Item(name, data, static_cast<uint32_t>(data.size()), Crc32Of(data));
}

std::string BasicHeader(uint8_t flags, uint8_t method, uint8_t type, const Item* item, const std::string& name) {
  std::string h;
  h += '\x1e';  // first header size: the 30 bytes of fields that every ARJ reads
  h += '\x0b';  // the archiver's version, as arj 3.10 writes it
  h += '\x01';  // needs version 1
  h += '\x00';  // MS-DOS
  h += static_cast<char>(flags);
  h += static_cast<char>(method);
  h += static_cast<char>(type);
  h += '\x00';
  PutLe(h, 0x1C654000, 4);  // 5 March 1994, 8:00, as DOS keeps it
  PutLe(h, item ? item->Packed.size() : 0, 4);
  PutLe(h, item ? item->Size : 0, 4);
  PutLe(h, item ? item->Crc : 0, 4);
  PutLe(h, 0, 2);                                      // where the file name starts in the path
  PutLe(h, item && item->Type == 3 ? 0x10 : 0x20, 2);  // DOS attributes: folder, or archive
  PutLe(h, 0, 2);                                      // chapters
  h += name + '\0';
  h += '\0';  // no comment
  std::string framed = "\x60\xEA";
  PutLe(framed, h.size(), 2);
  framed += h;
  PutLe(framed, Crc32Of(h), 4);
  if (item && !item->Extended.empty()) {
    PutLe(framed, item->Extended.size(), 2);
    framed += item->Extended;
    PutLe(framed, Crc32Of(item->Extended), 4);
  }
  PutLe(framed, 0, 2);  // no more extended headers
  return framed;
}

std::string HandArj(const std::vector<Item>& items, uint8_t mainFlags = 0) {
  std::string s = BasicHeader(mainFlags, 0, 2, nullptr, "HAND.ARJ");
  for (const Item& i : items) s += BasicHeader(i.Flags, i.Method, i.Type, &i, i.Name) + i.Packed;
  return s + std::string("\x60\xEA\x00\x00", 4);
}

// Method 4's codes, written from the top bit of each byte.
class FastWriter {
 public:
  FastWriter& Literal(uint8_t b) {
    bits_.Put(0, 1);
    bits_.Put(b, 8);
    return *this;
  }
  FastWriter& Match(uint32_t length, uint32_t distance) {
    Runs(length - 2, 7, 0);
    Runs(distance - 1, 4, 9);
    return *this;
  }
  std::string Finish() { return bits_.Finish(); }

 private:
  // value as a run of ones (up to limit) and base + run bits.
  void Runs(uint32_t value, int limit, int base) {
    int n = 0;
    uint32_t plus = 0;
    while (n < limit && value >= plus + (1u << (base + n))) plus += 1u << (base + n++);
    for (int k = 0; k < n; ++k) bits_.Put(1, 1);
    if (n < limit) bits_.Put(0, 1);
    bits_.Put(value - plus, base + n);
  }
  test::MsbBitWriter bits_;
};

// The files the archives hold, and the archives arj makes of them, made
// once for the suite.
class ArjTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::OnPath("arj")) {
      missing_ = "arj is not on PATH: these tests need Debian's arj package";
      return;
    }
    scratch_ = std::make_unique<test::ScratchDir>();
    files_ = {{"ISSUE01.TXT", Text(150000, 1)},
              {"PICTURE.BIN", Noise(20000, 2) + Text(30000, 3)},
              {"EMPTY.TXT", ""},
              {"NEWS/1994/MARCH.TXT", Text(5000, 4)}};
    for (const auto& [name, data] : files_) test::WriteFile(fs::path("src") / name, data);
    test::WriteFile("ZEROS.BIN", std::string(16 << 20, '\0'));
    test::WriteFile("NOISE.BIN", Noise(150000, 5));
    fs::current_path("src");
    for (int m = 0; m <= 4; ++m)
      Make({"arj", "a", "-m" + std::to_string(m), "-a1", "-r", "-y", "../t" + std::to_string(m) + ".arj", "*"});
    Make({"arj", "a", "-je", "-m1", "-a1", "-r", "-y", "../sfx", "*"});
    Make({"arj", "a", "-m4", "-gstew", "-y", "../garbled.arj", "ISSUE01.TXT"});
    fs::current_path("..");
    Make({"arj", "a", "-m1", "-y", "zeros.arj", "ZEROS.BIN"});
    Make({"arj", "a", "-m0", "-v50k", "-y", "volume.arj", "NOISE.BIN"});
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static void Make(const std::vector<std::string>& argv) {
    const test::ToolRun run = test::RunToolOutput(argv);
    if (run.Status != 0) missing_ += "arj failed making " + argv[argv.size() - 2] + ":\n" + run.Out;
  }

  void SetUp() override { ASSERT_TRUE(missing_.empty()) << missing_; }

  static std::string Archive(const std::string& name) { return test::ReadFile(scratch_->Path() / name); }

  // The entries hold the files as they are, and the folders.
  static void ExpectTheFiles(const Listing& l) {
    EXPECT_EQ(l.Last, Step::End) << l.Problem;
    for (const auto& [name, data] : files_) {
      const Listed* found = l.Find(name);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->E.Kind, EntryKind::File) << name;
      EXPECT_EQ(found->E.Size, data.size()) << name;
      EXPECT_EQ(found->Status, Decoded::Ok) << name;
      EXPECT_TRUE(found->Bytes == data) << name;
    }
    for (const char* folder : {"NEWS", "NEWS/1994"}) {
      const Listed* found = l.Find(folder);
      ASSERT_NE(found, nullptr) << folder;
      EXPECT_EQ(found->E.Kind, EntryKind::Folder) << folder;
    }
    EXPECT_EQ(l.Entries.size(), files_.size() + 2);
  }

  static inline std::unique_ptr<test::ScratchDir> scratch_;
  static inline std::map<std::string, std::string> files_;
  static inline std::string missing_;
};

TEST_F(ArjTest, ReadsEachMethodAsArjWroteIt) {
  for (int m = 0; m <= 4; ++m) {
    SCOPED_TRACE("method " + std::to_string(m));
    const Listing l = Read(Archive("t" + std::to_string(m) + ".arj"));
    ExpectTheFiles(l);
    const Listed* issue = l.Find("ISSUE01.TXT");
    ASSERT_NE(issue, nullptr);
    EXPECT_EQ(issue->E.Method, m == 0 ? "stored" : "method " + std::to_string(m));
  }
}

TEST_F(ArjTest, FindsTheArchiveInASelfExtractor) {
  const std::string sfx = Archive("sfx");
  ASSERT_NE(sfx.substr(0, 4), std::string("\x60\xEA", 2)) << "the program comes first";
  MemoryBytes bytes = BytesOf(sfx);
  EXPECT_TRUE(LooksLikeArj(bytes));
  ExpectTheFiles(Read(sfx));
}

TEST_F(ArjTest, TellsAnArchiveFromOtherBytes) {
  const std::string arj = Archive("t1.arj");
  // An id with a size beyond ARJ's limit, an id whose CRC is wrong, and noise.
  const std::string tooLarge = std::string("\x60\xEA\x0F\x85", 4) + arj.substr(4);
  std::string badCrc = arj;
  badCrc[30] ^= 1;
  const struct {
    std::string Bytes;
    bool Arj;
  } cases[] = {{arj, true},     {Archive("sfx"), true},  {tooLarge, false},
               {badCrc, false}, {Noise(5000, 9), false}, {"", false}};
  for (const auto& c : cases) {
    MemoryBytes bytes = BytesOf(c.Bytes);
    EXPECT_EQ(LooksLikeArj(bytes), c.Arj) << c.Bytes.size() << " bytes";
  }
}

TEST_F(ArjTest, GarbledEntriesAreEncrypted) {
  const Listing l = Read(Archive("garbled.arj"));
  ASSERT_EQ(l.Entries.size(), 1u) << l.Problem;
  EXPECT_TRUE(l.Entries[0].E.Encrypted);
  EXPECT_EQ(l.Entries[0].E.Name, "ISSUE01.TXT");
}

TEST_F(ArjTest, RefusesAVolumeOfASet) {
  ASSERT_TRUE(fs::exists(scratch_->Path() / "volume.a01")) << "arj made one volume only";
  for (const std::string& archive : {Archive("volume.arj"), HandArj({Stored("A.TXT", "a")}, 0x04), HandArj({[] {
                                       Item i = Stored("A.TXT", "a");
                                       i.Flags = 0x08;  // the rest of an entry begun in the volume before
                                       return i;
                                     }()})}) {
    const Listing l = Read(archive);
    EXPECT_EQ(l.Last, Step::Fault);
    EXPECT_TRUE(l.Entries.empty());
    EXPECT_NE(l.Problem.find("multi-volume"), std::string::npos) << l.Problem;
  }
}

TEST_F(ArjTest, StopsABombAtTheSinkLimit) {
  const std::string bomb = Archive("zeros.arj");
  ASSERT_LT(bomb.size() * 1000, 16u << 20);
  MemoryBytes bytes = BytesOf(bomb);
  auto reader = OpenArj(bytes);
  Entry e;
  ASSERT_EQ(reader->Next(&e), Step::Entry) << reader->Problem();
  EXPECT_EQ(e.Size, 16u << 20);
  StringSink sink(1 << 20);
  EXPECT_EQ(reader->Extract(sink), Decoded::Stopped);
  EXPECT_LE(sink.Bytes.size(), 1u << 20);
  EXPECT_EQ(sink.Bytes.find_first_not_of('\0'), std::string::npos);
}

// What becomes of an archive arj wrote with its ISSUE01.TXT patched: a
// step that faults (with words in its problem) or that file's status.
TEST_F(ArjTest, ReportsDamage) {
  using Patch = std::function<void(std::string&, size_t)>;
  struct Case {
    const char* What;
    const char* Archive;
    Patch Change;
    std::set<Decoded> Status;
    const char* Problem = nullptr;  // a fault's words instead
  };
  const auto data = [](const std::string& a, size_t h) { return h + 4 + GetLe(a, h + 2, 2) + 4 + 2; };
  const auto resize = [](int delta) {
    return [delta](std::string& a, size_t h) {
      SetLe(a, h + SizeAt, GetLe(a, h + SizeAt, 4) + delta, 4);
      Reseal(a, h);
    };
  };
  const Case cases[] = {
      {"cut in the packed bytes",
       "t4.arj",
       [&](std::string& a, size_t h) { a.resize(data(a, h) + 1000); },
       {Decoded::Truncated}},
      {"cut in its header", "t4.arj", [](std::string& a, size_t h) { a.resize(h + 20); }, {}, "ends inside"},
      {"a header byte changed", "t4.arj", [](std::string& a, size_t h) { a[h + 4 + 10] ^= 1; }, {}, "CRC-32"},
      {"no header where one should be", "t4.arj", [](std::string& a, size_t h) { a[h] = 'X'; }, {}, "not where"},
      {"stored bytes changed",
       "t0.arj",
       [&](std::string& a, size_t h) { a[data(a, h) + 5] ^= 1; },
       {Decoded::BadCheck}},
      {"a CRC-32 that is wrong",
       "t4.arj",
       [](std::string& a, size_t h) {
         a[h + CrcAt] ^= 1;
         Reseal(a, h);
       },
       {Decoded::BadCheck}},
      {"a size larger than the bytes", "t4.arj", resize(1000), {Decoded::Truncated}},
      {"a size one byte smaller", "t4.arj", resize(-1), {Decoded::BadSize, Decoded::BadCheck}},
      {"a stored size that lies", "t0.arj", resize(1), {Decoded::BadSize}},
      {"a method ARJ never had",
       "t4.arj",
       [](std::string& a, size_t h) {
         a[h + MethodAt] = 7;
         Reseal(a, h);
       },
       {Decoded::UnknownMethod}},
      // After the block's size, the count of the code-length code's lengths:
      // 31 of them, where there are 19.
      {"a table that cannot be",
       "t1.arj",
       [&](std::string& a, size_t h) { a[data(a, h) + 2] |= '\xF8'; },
       {Decoded::Damaged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string a = Archive(c.Archive);
    const std::optional<size_t> h = HeaderOf(a, "ISSUE01.TXT");
    ASSERT_TRUE(h);
    c.Change(a, *h);
    const Listing l = Read(a);
    if (c.Problem) {
      EXPECT_EQ(l.Last, Step::Fault);
      EXPECT_NE(l.Problem.find(c.Problem), std::string::npos) << l.Problem;
      continue;
    }
    const Listed* issue = l.Find("ISSUE01.TXT");
    ASSERT_NE(issue, nullptr) << l.Problem;
    EXPECT_TRUE(c.Status.count(issue->Status)) << test::Named(issue->Status);
  }
}

// An archive made here, with entries of each kind and method 4 codes
// worked out by hand: arj and 7z must take it before the reader is asked.
TEST_F(ArjTest, ReadsAnArchiveArjAccepts) {
  // "abc", a match of 9 at distance 3, "!". A literal is 0 and its 8 bits:
  // 0 01100001, 0 01100010, 0 01100011. The match's length 9 is code 7:
  // three ones (the runs count 1 + 2 + 4 = 7), the zero that ends them,
  // then 7 - 7 in three bits: 111 0 000. Its distance 3 is position 2: no
  // ones, the zero, 2 in nine bits: 0 000000010. Then 0 00100001, and
  // zeros to the byte: 00110000 10011000 10001100 01111100 00000000
  // 00100001 00001000.
  const std::string fast = FastWriter().Literal('a').Literal('b').Literal('c').Match(9, 3).Literal('!').Finish();
  ASSERT_EQ(fast, std::string("\x30\x98\x8C\x7C\x00\x21\x08", 7));
  const std::string text = "abcabcabcabc!";
  Item packed("FAST.TXT", fast, static_cast<uint32_t>(text.size()), Crc32Of(text), 4);
  const Item folder("NEWS", "", 0, 0, 0, 3);
  const Item label("ISSUES", "", 0, 0, 0, 4);
  packed.Extended = "Xextra bytes that a reader skips";
  const std::string archive = HandArj({Stored("HELLO.TXT", "Hello, BBS.\r\n"), packed, folder, label});
  test::WriteFile("hand/hand.arj", archive);
  ASSERT_TRUE(test::OnPath("7z")) << "7z is not on PATH: this test needs Debian's p7zip-full package";
  for (const std::vector<std::string>& check :
       {std::vector<std::string>{"arj", "t", "hand.arj"}, {"arj", "x", "-y", "hand.arj"}, {"7z", "t", "hand.arj"}}) {
    const test::ToolRun run = test::RunToolOutput(check, "hand");
    ASSERT_EQ(run.Status, 0) << check[0] << " " << check[1] << ":\n" << run.Out;
  }
  ASSERT_EQ(test::ReadFile("hand/FAST.TXT"), text);

  const Listing l = Read(archive);
  EXPECT_EQ(l.Last, Step::End) << l.Problem;
  ASSERT_EQ(l.Entries.size(), 4u);
  EXPECT_EQ(l.Entries[0].Bytes, "Hello, BBS.\r\n");
  EXPECT_EQ(l.Entries[0].E.Method, "stored");
  EXPECT_EQ(l.Entries[1].Bytes, text);
  EXPECT_EQ(l.Entries[1].Status, Decoded::Ok);
  EXPECT_EQ(l.Entries[1].E.Method, "method 4");
  EXPECT_EQ(l.Entries[2].E.Kind, EntryKind::Folder);
  EXPECT_EQ(l.Entries[2].E.Name, "NEWS");
  EXPECT_EQ(l.Entries[3].E.Kind, EntryKind::Other);
}

TEST(ArjFast, RefusesCodesThatCannotBe) {
  const struct {
    const char* What;
    std::string Packed;
    uint64_t Size;
    Decoded Status;
  } cases[] = {
      {"a position before the start", FastWriter().Literal('a').Match(3, 2).Finish(), 4, Decoded::Damaged},
      {"a match past the size", FastWriter().Literal('a').Match(5, 1).Finish(), 4, Decoded::BadSize},
      {"codes that end early", FastWriter().Literal('a').Literal('b').Finish(), 3, Decoded::Truncated},
      {"a match cut short", FastWriter().Literal('a').Match(200, 1).Finish().substr(0, 2), 201, Decoded::Truncated},
      {"the longest match and farthest position",
       [] {
         FastWriter w;
         for (int k = 0; k < 15872; ++k) w.Literal(static_cast<uint8_t>(k * 7));
         return w.Match(256, 15872).Finish();
       }(),
       15872 + 256, Decoded::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const test::Decoding r = test::DecodeString(DecodeArjFast, c.Packed, c.Size);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_LE(r.Bytes.size(), c.Size);
    if (c.Status == Decoded::Ok) {
      EXPECT_EQ(r.Bytes.substr(15872), r.Bytes.substr(0, 256));
    }
  }
}

TEST(ArjFast, StopsWhenTheSinkRefuses) {
  FastWriter w;
  w.Literal('x');
  for (int k = 0; k < 4000; ++k) w.Match(256, 1);
  const test::Decoding r = test::DecodeString(DecodeArjFast, w.Finish(), 1 + 4000 * 256, 100000);
  EXPECT_EQ(r.Status, Decoded::Stopped);
  EXPECT_LE(r.Bytes.size(), 100000u);
}

}  // namespace
}  // namespace qx::archives
