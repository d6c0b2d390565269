// ZOO archives: written here (an archive worked out by hand, and the
// encoders' output) and first extracted by unar, the one ZOO reader
// Debian has, then read; an lh5 stream that jlha packed, in a ZOO; and
// damaged ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_testing.h"
#include "archives/zoo_lzw.h"
#include "archives/zoo_reader.h"
#include "support/scratch_dir.h"
#include "zoo_encoders.h"

namespace qx::archives {
namespace {

using Step = ArchiveReader::Step;
using test::BytesOf;
using test::GetLe;
using test::Listed;
using test::Listing;
using test::Noise;
using test::SetLe;
using test::StringSink;
using test::Text;
using test::ZooArchive;
using test::ZooLayout;
using test::ZooLzw;
using test::ZooLzwCodes;
using test::ZooMember;
using test::ZooMethod;

Listing Read(const std::string& archive) {
  MemoryBytes bytes = BytesOf(archive);
  return test::ListAll(*OpenZoo(bytes));
}

// unar's extraction of archive into folder out: "" when it went well, else
// why not.
std::string Unar(const std::string& archive, const std::string& out) {
  if (!test::OnPath("unar")) return "unar is not on PATH: the ZOO tests need Debian's unar package";
  test::WriteFile(out + ".zoo", archive);
  const test::ToolRun run = test::RunToolOutput({"unar", "-q", "-f", "-D", "-o", out, out + ".zoo"});
  return run.Status == 0 ? "" : "unar failed:\n" + run.Out;
}

// An archive worked out by hand from the format's description: a ZOO 1.x
// header, a stored entry and an LZW one (type 1 both), the closing entry.
// The LZW codes of "ABABABA" are clear, 'A', 'B', 258 (AB), 260 (ABA, the
// string being defined: 258 and its own first byte), end; nine bits each,
// low bits first: byte 0 is the clear's low eight (00), byte 1 its ninth
// and the low seven of 65 (1 + 41h * 2 = 83h), and so on.
const std::string HandArchive =
    std::string(
        // 0: the text, the tag, the first entry at 34 and its negation, version 2.0
        "ZOO 2.10 Archive.\x1a\0\0"
        "\xDC\xA7\xC4\xFD\x22\0\0\0\xDE\xFF\xFF\xFF\x02\x00"
        // 34: tag, type 1, stored, next at 87, data at 85, 5 March 1994 noon,
        // CRC-16 of "Hi" 2EF6h, 2 bytes and 2 packed, version 1.0, not deleted,
        // no comment, "A.TXT" in 13 bytes; then the data
        "\xDC\xA7\xC4\xFD\x01\x00\x57\0\0\0\x55\0\0\0\x65\x1C\x00\x60\xF6\x2E\x02\0\0\0\x02\0\0\0\x01\x00\x00\x00"
        "\0\0\0\0\0\0"
        "A.TXT\0\0\0\0\0\0\0\0"
        "Hi"
        // 87: the same for "ABABABA" in LZW: next at 145, data at 138, CRC-16
        // D5D6h, 7 bytes and 7 packed
        "\xDC\xA7\xC4\xFD\x01\x01\x91\0\0\0\x8A\0\0\0\x65\x1C\x00\x60\xD6\xD5\x07\0\0\0\x07\0\0\0\x01\x00\x00\x00"
        "\0\0\0\0\0\0"
        "B.TXT\0\0\0\0\0\0\0\0"
        "\x00\x83\x08\x11\x48\x30\x20"
        // 145: the closing entry, a next of 0
        "\xDC\xA7\xC4\xFD\x01",
        150) +
    std::string(46, '\0');

TEST(Zoo, ReadsAnArchiveWorkedOutByHand) {
  ASSERT_EQ(HandArchive.size(), 196u);
  ASSERT_EQ(ZooLzwCodes({256, 65, 66, 258, 260, 257}), HandArchive.substr(138, 7));
  ASSERT_EQ(ZooLzw("ABABABA"), HandArchive.substr(138, 7));
  test::ScratchDir scratch;
  const std::string unar = Unar(HandArchive, "out");
  ASSERT_EQ(unar, "");
  EXPECT_EQ(scratch.Read("out/A.TXT"), "Hi");
  EXPECT_EQ(scratch.Read("out/B.TXT"), "ABABABA");

  MemoryBytes bytes = BytesOf(HandArchive);
  EXPECT_TRUE(LooksLikeZoo(bytes));
  const Listing l = Read(HandArchive);
  EXPECT_EQ(l.Last, Step::End) << l.Problem;
  ASSERT_EQ(l.Entries.size(), 2u);
  EXPECT_EQ(l.Entries[0].E.Name, "A.TXT");
  EXPECT_EQ(l.Entries[0].E.Method, "stored");
  EXPECT_EQ(l.Entries[0].Bytes, "Hi");
  EXPECT_EQ(l.Entries[0].Status, Decoded::Ok);
  EXPECT_EQ(l.Entries[1].E.Name, "B.TXT");
  EXPECT_EQ(l.Entries[1].E.Method, "LZW");
  EXPECT_EQ(l.Entries[1].E.Size, 7u);
  EXPECT_EQ(l.Entries[1].Bytes, "ABABABA");
  EXPECT_EQ(l.Entries[1].Status, Decoded::Ok);
}

// The encoders' archive: stored and LZW members (long enough for the codes
// to reach 13 bits and the table to fill and clear), an empty one, type 2
// entries with a long name and a folder or none, a deleted entry.
TEST(Zoo, ReadsWhatUnarExtracts) {
  std::vector<ZooMember> members = {{"STORED.TXT", Text(3000, 1), ZooMethod::Stored},
                                    {"ISSUE.TXT", Text(300000, 2)},
                                    {"EMPTY.TXT", ""},
                                    {"NOISE.BIN", Noise(40000, 3)},
                                    {"GONE.TXT", "deleted\r\n", ZooMethod::Stored},
                                    {"LONGNA~1.TXT", Text(2000, 4)},
                                    {"MARCH.TXT", Text(1000, 5), ZooMethod::Stored}};
  members[4].Deleted = true;
  members[5].Extended = true;
  members[5].LongName = "Long Name Issue.txt";
  members[5].Folder = "issues/1994";
  members[6].Extended = true;
  const std::string archive = ZooArchive(members);
  const struct {
    std::string Name;
    const ZooMember& Member;
    const char* Method;
  } expected[] = {{"STORED.TXT", members[0], "stored"},
                  {"ISSUE.TXT", members[1], "LZW"},
                  {"EMPTY.TXT", members[2], "LZW"},
                  {"NOISE.BIN", members[3], "LZW"},
                  {"issues/1994/Long Name Issue.txt", members[5], "LZW"},
                  {"MARCH.TXT", members[6], "stored"}};

  test::ScratchDir scratch;
  const std::string unar = Unar(archive, "out");
  ASSERT_EQ(unar, "");
  for (const auto& e : expected) EXPECT_TRUE(scratch.Read("out/" + e.Name) == e.Member.Data) << e.Name;

  const Listing l = Read(archive);
  EXPECT_EQ(l.Last, Step::End) << l.Problem;
  ASSERT_EQ(l.Entries.size(), std::size(expected));
  for (size_t k = 0; k < l.Entries.size(); ++k) {
    SCOPED_TRACE(expected[k].Name);
    EXPECT_EQ(l.Entries[k].E.Name, expected[k].Name);
    EXPECT_EQ(l.Entries[k].E.Kind, EntryKind::File);
    EXPECT_EQ(l.Entries[k].E.Method, expected[k].Method);
    EXPECT_EQ(l.Entries[k].E.Size, expected[k].Member.Data.size());
    EXPECT_EQ(l.Entries[k].Status, Decoded::Ok);
    EXPECT_TRUE(l.Entries[k].Bytes == expected[k].Member.Data);
  }
}

// An lh5 stream as jlha packs it (the same coding ZOO 2.1 writes) in a ZOO.
TEST(Zoo, ReadsAnLh5Member) {
  ASSERT_TRUE(test::OnPath("jlha")) << "jlha is not on PATH: this test needs Debian's jlha-utils package";
  test::ScratchDir scratch;
  const std::string text = Text(60000, 6);
  scratch.Write("T.TXT", text);
  const test::ToolRun packed = test::RunToolOutput({"jlha", "co52", "t.lzh", "T.TXT"});
  ASSERT_EQ(packed.Status, 0) << packed.Out;
  const std::string lzh = *scratch.Read("t.lzh");
  // A level 2 header: its size first, the method at 2, the packed size at 7.
  ASSERT_GT(lzh.size(), 24u);
  ASSERT_EQ(lzh.substr(2, 5), "-lh5-");
  ASSERT_EQ(lzh[20], 2);
  ZooMember m("T.TXT", text, ZooMethod::Lh5);
  m.Packed = lzh.substr(GetLe(lzh, 0, 2), GetLe(lzh, 7, 4));
  const std::string archive = ZooArchive({m});
  const std::string unar = Unar(archive, "out");
  ASSERT_EQ(unar, "");
  EXPECT_TRUE(scratch.Read("out/T.TXT") == text);

  const Listing l = Read(archive);
  ASSERT_EQ(l.Entries.size(), 1u) << l.Problem;
  EXPECT_EQ(l.Entries[0].E.Method, "lh5");
  EXPECT_EQ(l.Entries[0].Status, Decoded::Ok);
  EXPECT_TRUE(l.Entries[0].Bytes == text);
}

TEST(Zoo, JoinsFolderAndNameAsStored) {
  const struct {
    const char* Short;
    const char* Long;
    const char* Folder;
    std::optional<std::string> Name;
  } cases[] = {
      {"A.TXT", "", "", "A.TXT"},
      {"MARCH.TXT", "", "ISSUES\\1994", "ISSUES\\1994\\MARCH.TXT"},
      {"MARCH.TXT", "", "issues/", "issues/MARCH.TXT"},
      {"LONGNA~1.TXT", "Long Name.txt", "/usr/bbs", "/usr/bbs/Long Name.txt"},
      {"\x8E\x99.TXT", "", "", "\x8E\x99.TXT"},
      {"", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    ZooMember m(c.Short, "x", ZooMethod::Stored);
    m.Extended = true;
    m.LongName = c.Long;
    m.Folder = c.Folder;
    const Listing l = Read(ZooArchive({m}));
    ASSERT_EQ(l.Entries.size(), 1u) << l.Problem;
    EXPECT_EQ(l.Entries[0].E.Name, c.Name);
  }
}

TEST(Zoo, ReportsDamage) {
  using Patch = std::function<void(std::string&, const ZooLayout&)>;
  std::vector<ZooMember> members = {{"S.TXT", Text(3000, 7), ZooMethod::Stored},
                                    {"L.TXT", Text(40000, 8)},
                                    {"T.TXT", "the last\r\n", ZooMethod::Stored},
                                    {"X.TXT", "extended", ZooMethod::Stored}};
  members[3].Extended = true;
  members[3].LongName = "Extended.txt";
  ZooLayout layout;
  const std::string archive = ZooArchive(members, &layout);
  const auto& e = layout.Entries;
  const auto next = [](size_t entry, std::function<uint32_t(const std::string&)> to) {
    return [=](std::string& a, const ZooLayout& l) { SetLe(a, l.Entries[entry] + test::ZooNextAt, to(a), 4); };
  };
  const auto size = [](size_t entry, int delta) {
    return [=](std::string& a, const ZooLayout& l) {
      const size_t at = l.Entries[entry] + test::ZooSizeAt;
      SetLe(a, at, GetLe(a, at, 4) + delta, 4);
    };
  };
  const struct {
    const char* What;
    Patch Change;
    const char* Name;
    std::set<Decoded> Status;
    const char* Problem = nullptr;  // a fault's words instead
  } cases[] = {
      {"cut in the LZW codes",
       [](std::string& a, const ZooLayout& l) { a.resize(l.Data[1] + 1000); },
       "L.TXT",
       {Decoded::Truncated}},
      {"cut in an entry",
       [](std::string& a, const ZooLayout& l) { a.resize(l.Entries[1] + 30); },
       "",
       {},
       "ends inside"},
      {"a wrong CRC-16",
       [](std::string& a, const ZooLayout& l) { a[l.Entries[0] + test::ZooCrcAt] ^= 1; },
       "S.TXT",
       {Decoded::BadCheck}},
      {"changed LZW codes",
       [](std::string& a, const ZooLayout& l) { a[l.Data[1] + 5000] ^= 0x10; },
       "L.TXT",
       {Decoded::BadCheck, Decoded::BadSize, Decoded::Damaged}},
      {"a size larger than the codes make", size(1, 1), "L.TXT", {Decoded::BadSize}},
      {"a size smaller than the codes make", size(1, -1), "L.TXT", {Decoded::BadSize}},
      {"a stored size that lies", size(0, 1), "S.TXT", {Decoded::BadSize}},
      {"a method ZOO never had",
       [](std::string& a, const ZooLayout& l) { a[l.Entries[2] + 5] = 3; },
       "T.TXT",
       {Decoded::UnknownMethod}},
      {"a chain that loops", next(1, [&](const std::string&) { return e[0]; }), "", {}, "turns back"},
      {"an entry that is its own next", next(1, [&](const std::string&) { return e[1]; }), "", {}, "turns back"},
      {"a next outside the archive", next(1, [](const std::string& a) { return a.size() + 100; }), "", {}, "outside"},
      {"a next with no entry there", next(0, [&](const std::string&) { return e[1] + 1; }), "", {}, "ZOO tag"},
      {"a changed type 2 entry",
       [](std::string& a, const ZooLayout& l) { a[l.Entries[3] + 60] ^= 1; },
       "",
       {},
       "CRC-16"},
      {"no ZOO tag", [](std::string& a, const ZooLayout&) { a[20] = 0; }, "", {}, "header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::string a = archive;
    c.Change(a, layout);
    const Listing l = Read(a);
    if (c.Problem) {
      EXPECT_EQ(l.Last, Step::Fault);
      EXPECT_NE(l.Problem.find(c.Problem), std::string::npos) << l.Problem;
      continue;
    }
    const Listed* got = l.Find(c.Name);
    ASSERT_NE(got, nullptr) << l.Problem;
    EXPECT_TRUE(c.Status.count(got->Status)) << test::Named(got->Status);
  }
}

TEST(ZooLzw, DecodesCodesByTheTable) {
  const struct {
    const char* What;
    std::vector<uint32_t> Codes;
    size_t Cut;  // bytes of the packed ones kept
    uint64_t Size;
    Decoded Status;
    std::string Bytes;
  } cases[] = {
      {"a string being defined", {256, 65, 258, 257}, 99, 3, Decoded::Ok, "AAA"},
      {"a clear between", {256, 65, 66, 256, 67, 258, 257}, 99, 5, Decoded::Ok, "ABCCC"},
      {"no end code", {256, 65, 66}, 99, 2, Decoded::Ok, "AB"},
      {"a code not yet defined", {256, 65, 259, 257}, 99, 3, Decoded::Damaged, "A"},
      {"a string first after a clear", {256, 258, 257}, 99, 2, Decoded::Damaged, ""},
      {"an end before the size", {256, 65, 66, 257}, 99, 3, Decoded::BadSize, "AB"},
      {"strings past the size", {256, 65, 66, 257}, 99, 1, Decoded::BadSize, "A"},
      {"codes cut short", {256, 65, 66, 257}, 3, 2, Decoded::Truncated, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const test::Decoding r = test::DecodeString(DecodeZooLzw, ZooLzwCodes(c.Codes).substr(0, c.Cut), c.Size);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Bytes, c.Bytes);
  }
}

TEST(ZooLzw, StopsABombAtTheSinkLimit) {
  constexpr size_t Size = 16 << 20;
  ZooMember zeros("ZEROS.BIN", std::string(Size, '\0'));
  const std::string bomb = ZooArchive({zeros});
  ASSERT_LT(bomb.size() * 1000, Size);
  MemoryBytes bytes = BytesOf(bomb);
  auto reader = OpenZoo(bytes);
  Entry e;
  ASSERT_EQ(reader->Next(&e), Step::Entry) << reader->Problem();
  StringSink sink(1 << 20);
  EXPECT_EQ(reader->Extract(sink), Decoded::Stopped);
  EXPECT_LE(sink.Bytes.size(), 1u << 20);
  EXPECT_EQ(sink.Bytes.find_first_not_of('\0'), std::string::npos);
}

TEST(Zoo, TellsAnArchiveFromOtherBytes) {
  std::string noTag = HandArchive;
  noTag[21] ^= 1;
  const struct {
    std::string Bytes;
    bool Zoo;
  } cases[] = {{HandArchive, true},
               {HandArchive.substr(0, 24), true},
               {noTag, false},
               {HandArchive.substr(0, 23), false},
               {Noise(1000, 9), false}};
  for (const auto& c : cases) {
    MemoryBytes bytes = BytesOf(c.Bytes);
    EXPECT_EQ(LooksLikeZoo(bytes), c.Zoo) << c.Bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace qx::archives
