// LZH archives: what jlha writes and what the packers here write (each
// read back by lhasa first, the same bytes then by this library), headers
// of every level, self-extractors, and damage of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive_testing.h"
#include "archives/lzh_methods.h"
#include "archives/lzh_reader.h"
#include "archives/lzh_static.h"
#include "lzh_encoders.h"
#include "support/scratch_dir.h"

namespace qx::archives {
namespace {

using Step = ArchiveReader::Step;
using test::BytesOf;
using test::Listed;
using test::Listing;
using test::LzhMember;
using test::LzhMemberBytes;
using test::MakeLzhMember;
using test::StringSink;

// --- Programs ---------------------------------------------------------

using Ran = test::ToolRun;

// Runs every command at once (the JVM starts slowly) and waits for all.
std::vector<Ran> RunAll(const std::vector<std::vector<std::string>>& commands) {
  return test::RunToolsOutput(commands);
}

Ran RunOne(const std::vector<std::string>& argv) { return test::RunToolOutput(argv); }

// --- Data -------------------------------------------------------------

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 8;
  }

 private:
  uint32_t state_;
};

// Newsletter-like text: many short repeats, as an issue has.
std::string Prose(size_t size, uint32_t seed) {
  static const char* const Vocabulary[] = {"the",   "issue",   "of",     "this",  "newsletter", "modem", "baud",
                                           "sysop", "BBS",     "upload", "files", "message",    "board", "caller",
                                           "night", "archive", "door",   "game",  "ANSI",       "echo",  "node",
                                           "zone",  "point",   "2400",   "and",   "a",          "to",    "in"};
  Random r(seed);
  std::string s;
  size_t line = 0;
  while (s.size() < size) {
    const std::string w = Vocabulary[r.Next() % (sizeof Vocabulary / sizeof *Vocabulary)];
    s += w;
    line += w.size() + 1;
    if (line > 64) {
      s += "\r\n";
      line = 0;
    } else {
      s += ' ';
    }
  }
  s.resize(size);
  return s;
}

// Bytes of every value, with copies from near and far back (up to 64 KiB)
// between runs of noise: long codes, short codes, all distances.
std::string Mixed(size_t size, uint32_t seed) {
  Random r(seed);
  std::string s;
  while (s.size() < size) {
    const uint32_t kind = r.Next() % 4;
    if (kind == 0 || s.size() < 1024) {
      for (uint32_t n = 16 + r.Next() % 200; n > 0; --n) s.push_back(static_cast<char>(r.Next()));
    } else if (kind == 1) {
      for (uint32_t n = 16 + r.Next() % 200; n > 0; --n) s.push_back(static_cast<char>('a' + r.Next() % 6));
    } else {
      const size_t back = 1 + r.Next() % std::min<size_t>(s.size(), kind == 2 ? 65536 : 300);
      const size_t from = s.size() - back;
      for (uint32_t n = 3 + r.Next() % 300; n > 0; --n) s.push_back(s[from + n % back]);
    }
  }
  s.resize(size);
  return s;
}

// --- Reading ----------------------------------------------------------

Listing ReadArchive(const std::string& archive) {
  MemoryBytes bytes = BytesOf(archive);
  return test::ListAll(*OpenLzh(bytes));
}

// --- What jlha writes -------------------------------------------------

struct Expected {
  EntryKind Kind;
  std::string Method;
  std::string Bytes;
};

class LzhJlhaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new test::ScratchDir();
    text_ = Prose(150 * 1024, 1);
    mixed_ = Mixed(160 * 1024, 2);
    readme_ = Prose(3000, 3);
    scratch_->Write("TEXT.TXT", text_);
    scratch_->Write("MIXED.BIN", mixed_);
    scratch_->Write("EMPTY.TXT", "");
    std::filesystem::create_directories("NOTES/DEEP");
    scratch_->Write("NOTES/DEEP/README.TXT", readme_);
    std::vector<std::vector<std::string>> commands;
    for (const char* method : {"5", "6", "7"})
      for (const char* level : {"0", "1", "2"})
        commands.push_back({"jlha", std::string("-a") + level + "o" + method, Name(method, level), "TEXT.TXT",
                            "MIXED.BIN", "EMPTY.TXT", "NOTES"});
    commands.push_back({"jlha", "-a2z", "STORED.LZH", "TEXT.TXT", "NOTES"});
    for (const Ran& r : RunAll(commands)) ASSERT_EQ(r.Status, 0) << r.Out;
  }
  static void TearDownTestSuite() { delete scratch_; }

  static std::string Name(const std::string& method, const std::string& level) {
    return "LH" + method + "L" + level + ".LZH";
  }
  std::string Archive(const std::string& name) const { return scratch_->Read(name).value_or(""); }

  static std::map<std::string, Expected> Contents(const std::string& method) {
    return {
        {"TEXT.TXT", {EntryKind::File, method, text_}},
        {"MIXED.BIN", {EntryKind::File, method, mixed_}},
        {"EMPTY.TXT", {EntryKind::File, "-lh0-", ""}},
        {"NOTES", {EntryKind::Folder, "-lhd-", ""}},
        {"NOTES\\DEEP", {EntryKind::Folder, "-lhd-", ""}},
        {"NOTES\\DEEP\\README.TXT", {EntryKind::File, method, readme_}},
    };
  }

  static void ExpectReads(const std::string& archive, const std::map<std::string, Expected>& expected) {
    const Listing l = ReadArchive(archive);
    EXPECT_EQ(l.Last, Step::End) << l.Problem;
    std::map<std::string, Expected> got;
    for (const Listed& r : l.Entries) {
      const std::string name = r.E.Name.value_or("?");
      EXPECT_EQ(r.Status, Decoded::Ok) << name;
      EXPECT_EQ(r.E.Size, r.E.Kind == EntryKind::File ? r.Bytes.size() : 0u) << name;
      got[name] = {r.E.Kind, r.E.Method, r.Bytes};
    }
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, want] : expected) {
      ASSERT_TRUE(got.count(name)) << name;
      EXPECT_EQ(got[name].Kind, want.Kind) << name;
      EXPECT_EQ(got[name].Method, want.Method) << name;
      EXPECT_TRUE(got[name].Bytes == want.Bytes) << name;
    }
  }

  static test::ScratchDir* scratch_;
  static std::string text_, mixed_, readme_;
};

test::ScratchDir* LzhJlhaTest::scratch_ = nullptr;
std::string LzhJlhaTest::text_, LzhJlhaTest::mixed_, LzhJlhaTest::readme_;

TEST_F(LzhJlhaTest, ReadsEveryMethodAndLevelJlhaWrites) {
  std::vector<std::vector<std::string>> checks;
  for (const char* method : {"5", "6", "7"})
    for (const char* level : {"0", "1", "2"}) checks.push_back({"lhasa", "tq", Name(method, level)});
  for (const Ran& r : RunAll(checks)) EXPECT_EQ(r.Status, 0) << r.Out;
  for (const char* method : {"5", "6", "7"}) {
    for (const char* level : {"0", "1", "2"}) {
      SCOPED_TRACE(Name(method, level));
      const std::string archive = Archive(Name(method, level));
      EXPECT_EQ(archive[20], level[0] - '0');  // the level asked for
      ExpectReads(archive, Contents(std::string("-lh") + method + "-"));
    }
  }
}

TEST_F(LzhJlhaTest, ReadsStoredEntries) {
  ASSERT_EQ(RunOne({"lhasa", "tq", "STORED.LZH"}).Status, 0);
  ExpectReads(Archive("STORED.LZH"), {
                                         {"TEXT.TXT", {EntryKind::File, "-lh0-", text_}},
                                         {"NOTES", {EntryKind::Folder, "-lhd-", ""}},
                                         {"NOTES\\DEEP", {EntryKind::Folder, "-lhd-", ""}},
                                         {"NOTES\\DEEP\\README.TXT", {EntryKind::File, "-lh0-", readme_}},
                                     });
}

TEST_F(LzhJlhaTest, ReadsSelfExtractors) {
  // A DOS program before the archive, with a method id of its own that
  // is no header (its checksum does not hold).
  std::string program = "MZ" + std::string(30000, '\x90');
  program.replace(1000, 7, std::string("\x16\x00-lh5-", 7));
  const std::string archive = Archive(Name("5", "1"));
  const std::string sfx = program + archive;
  MemoryBytes bytes = BytesOf(sfx);
  EXPECT_TRUE(LooksLikeLzh(bytes));
  ExpectReads(sfx, Contents("-lh5-"));

  // Found only within the first 64 KiB.
  const std::string far = "MZ" + std::string(70000, '\x90') + archive;
  MemoryBytes farBytes = BytesOf(far);
  EXPECT_FALSE(LooksLikeLzh(farBytes));
  EXPECT_EQ(ReadArchive(far).Last, Step::Fault);
}

// --- What the packers here write --------------------------------------

struct Packed {
  LzhMember Member;
  std::string Data;
};

Packed Pack(const std::string& method, int level, const std::string& name, const std::string& data) {
  return {MakeLzhMember(method, level, name, data), data};
}

// Every method at one header level, in one archive; some in a folder, one
// empty. The data starts with what each window starts with.
std::vector<Packed> EveryMethod(int level) {
  const std::string text = Prose(48 * 1024, 10 + static_cast<uint32_t>(level));
  std::string lz5Start = std::string(20, 'A') + std::string(40, ' ') + std::string(8, '\0');
  for (int i = 0; i < 256; i += 3) lz5Start.push_back(static_cast<char>(i));
  const std::string spaces = std::string(100, ' ') + "indented";
  const std::string folder = level == 0 ? "" : "OLD\\";
  return {
      // -lh1- rebuilds its code after 32 Ki symbols: give it more.
      Pack("-lh1-", level, "LH1.TXT", spaces + Mixed(100 * 1024, 5) + Prose(100 * 1024, 20)),
      Pack("-lh4-", level, folder + "LH4.BIN", Mixed(20 * 1024, 4) + text),
      Pack("-lh5-", level, "LH5.TXT", text),
      Pack("-lh6-", level, "LH6.BIN", Mixed(100 * 1024, 6)),
      Pack("-lh7-", level, "LH7.BIN", Mixed(150 * 1024, 7)),
      Pack("-lzs-", level, folder + "LZS.TXT", spaces + text),
      Pack("-lz5-", level, "LZ5.TXT", lz5Start + text),
      Pack("-lz4-", level, "LZ4.TXT", text.substr(0, 5000)),
      Pack("-lh0-", level, "LH0.TXT", text.substr(0, 7000)),
      Pack("-lh5-", level, "EMPTY.TXT", ""),
  };
}

std::string ArchiveOf(const std::vector<Packed>& members) {
  std::string a;
  for (const Packed& p : members) a += LzhMemberBytes(p.Member);
  return a + '\0';
}

class LzhPackersTest : public testing::Test {
 protected:
  test::ScratchDir scratch_;
};

TEST_F(LzhPackersTest, LhasaAndTheReaderReadEveryMethodAtEveryLevel) {
  std::vector<std::vector<Packed>> members;
  std::vector<std::string> archives;
  std::vector<std::vector<std::string>> tests, prints, seconds;
  for (int level = 0; level <= 3; ++level) {
    const std::string name = "LEVEL" + std::to_string(level) + ".LZH";
    members.push_back(EveryMethod(level));
    archives.push_back(ArchiveOf(members.back()));
    scratch_.Write(name, archives.back());
    tests.push_back({"lhasa", "tq", name});
    prints.push_back({"lhasa", "pq", name});
    seconds.push_back({"lsar", "-t", name});
  }
  const std::vector<Ran> tested = RunAll(tests), printed = RunAll(prints), second = RunAll(seconds);
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::vector<Packed>& packed = members[static_cast<size_t>(level)];
    std::string all;
    for (const Packed& p : packed) all += p.Data;
    // lhasa reads the bytes the packers wrote (and lsar tests them) ...
    EXPECT_EQ(tested[static_cast<size_t>(level)].Status, 0) << tested[static_cast<size_t>(level)].Out;
    EXPECT_TRUE(printed[static_cast<size_t>(level)].Out == all);
    // (lsar starts LArc's -lzs- window with other bytes than the spaces
    // LHA and lhasa start it with, so that entry, which matches into it,
    // is lhasa's alone.)
    const std::string& opinion = second[static_cast<size_t>(level)].Out;
    for (const Packed& p : packed) {
      if (p.Member.Method == "-lzs-") continue;
      EXPECT_NE(opinion.find(p.Member.Name + "... OK."), std::string::npos) << p.Member.Name << "\n" << opinion;
    }
    // ... and so does the reader.
    const Listing l = ReadArchive(archives[static_cast<size_t>(level)]);
    EXPECT_EQ(l.Last, Step::End) << l.Problem;
    ASSERT_EQ(l.Entries.size(), packed.size());
    for (size_t i = 0; i < packed.size(); ++i) {
      const Listed& r = l.Entries[i];
      const LzhMember& m = packed[i].Member;
      const std::string name = r.E.Name.value_or("?");
      EXPECT_EQ(name, m.Folder.empty() ? m.Name : "OLD\\" + m.Name);
      EXPECT_EQ(r.E.Method, m.Method);
      EXPECT_EQ(r.E.Kind, EntryKind::File);
      EXPECT_EQ(r.Status, Decoded::Ok) << name;
      EXPECT_TRUE(r.Bytes == packed[i].Data) << name;
    }
  }
}

TEST_F(LzhPackersTest, ReadsFoldersAndUnixLinks) {
  LzhMember folder = MakeLzhMember("-lhd-", 1, "", "");
  folder.Folder = "OLD\xFFNEWS\xFF";
  LzhMember link = MakeLzhMember("-lhd-", 2, "LATEST|OLD/NEWS/ISSUE.TXT", "");
  link.UnixMode = 0xA1FF;
  const LzhMember oldLink = MakeLzhMember("-lhd-", 0, "CURRENT|LATEST", "");
  const LzhMember dosFolder = MakeLzhMember("-lhd-", 0, "OLD\\", "");
  const std::string archive =
      LzhMemberBytes(folder) + LzhMemberBytes(link) + LzhMemberBytes(oldLink) + LzhMemberBytes(dosFolder) + '\0';
  scratch_.Write("LINKS.LZH", archive);
  EXPECT_EQ(RunOne({"lhasa", "tq", "LINKS.LZH"}).Status, 0);
  const Listing l = ReadArchive(archive);
  EXPECT_EQ(l.Last, Step::End) << l.Problem;
  ASSERT_EQ(l.Entries.size(), 4u);
  const std::pair<std::string, EntryKind> expected[] = {{"OLD\\NEWS", EntryKind::Folder},
                                                        {"LATEST", EntryKind::Symlink},
                                                        {"CURRENT", EntryKind::Symlink},
                                                        {"OLD", EntryKind::Folder}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(l.Entries[i].E.Name, expected[i].first);
    EXPECT_EQ(l.Entries[i].E.Kind, expected[i].second) << expected[i].first;
    EXPECT_EQ(l.Entries[i].E.Method, "-lhd-");
    EXPECT_EQ(l.Entries[i].Status, Decoded::Ok);
  }
}

TEST_F(LzhPackersTest, StopsABombWhenTheSinkRefuses) {
  const std::string data(4 << 20, 'a');
  const Packed bomb = Pack("-lh5-", 2, "BOMB.TXT", data);
  ASSERT_GE(data.size() / bomb.Member.Packed.size(), 1000u);
  const std::string archive = ArchiveOf({bomb});
  scratch_.Write("BOMB.LZH", archive);
  EXPECT_EQ(RunOne({"lhasa", "tq", "BOMB.LZH"}).Status, 0);

  MemoryBytes bytes = BytesOf(archive);
  auto reader = OpenLzh(bytes);
  Entry e;
  ASSERT_EQ(reader->Next(&e), ArchiveReader::Step::Entry);
  StringSink sink(64 * 1024);
  EXPECT_EQ(reader->Extract(sink), Decoded::Stopped);
  EXPECT_GT(sink.Bytes.size(), 0u);
  EXPECT_LE(sink.Bytes.size(), 64u * 1024);
}

// --- Decoders alone ---------------------------------------------------

using Decoder = Decoded (*)(Input&, Output&);
Decoded Lh4(Input& in, Output& out) { return DecodeLzhStatic(in, out, archives::Lh4); }
Decoded Lh5(Input& in, Output& out) { return DecodeLzhStatic(in, out, archives::Lh5); }
Decoded Lh7(Input& in, Output& out) { return DecodeLzhStatic(in, out, archives::Lh7); }

TEST(LzhDecodersTest, EndOfPackedBytesIsTruncation) {
  const std::string text = Prose(20000, 30);
  const struct {
    const char* method;
    Decoder decode;
    std::string packed;
  } cases[] = {
      {"-lh1-", DecodeLh1, test::PackLh1(text)},
      {"-lh4-", Lh4, test::PackLzhStatic(text, archives::Lh4)},
      {"-lh7-", Lh7, test::PackLzhStatic(text, archives::Lh7)},
      {"-lzs-", DecodeLzs, test::PackLzs(text)},
      {"-lz5-", DecodeLz5, test::PackLz5(text)},
  };
  for (const auto& c : cases) {
    const test::Decoding whole = test::DecodeString(c.decode, c.packed, text.size());
    EXPECT_EQ(whole.Status, Decoded::Ok) << c.method;
    EXPECT_TRUE(whole.Bytes == text) << c.method;
    for (const size_t kept : {size_t{0}, c.packed.size() / 2, c.packed.size() - 1})
      EXPECT_EQ(test::DecodeString(c.decode, c.packed.substr(0, kept), text.size()).Status, Decoded::Truncated)
          << c.method << " cut to " << kept;
    // Asked for more than was packed.
    EXPECT_EQ(test::DecodeString(c.decode, c.packed, text.size() + 300).Status, Decoded::Truncated) << c.method;
  }
}

// A block of codes written bit by bit, to show each way a table can fail.
std::string Bits(std::initializer_list<std::pair<uint32_t, int>> fields) {
  test::MsbBitWriter w;
  for (const auto& [value, bits] : fields) w.Put(value, bits);
  return w.Finish() + std::string(8, '\0');
}

TEST(LzhDecodersTest, TablesThatMakeNoCodeAreDamage) {
  // The pack code's fields: a count of 5 bits, lengths of 3, 2 bits after the third.
  const std::pair<const char*, std::string> cases[] = {
      {"a block of no codes", Bits({{0, 16}})},
      {"pack code overfull", Bits({{1, 16}, {3, 5}, {1, 3}, {1, 3}, {1, 3}, {0, 2}})},
      {"pack code not full", Bits({{1, 16}, {3, 5}, {1, 3}, {2, 3}, {0, 3}, {0, 2}})},
      {"pack code of 20 lengths", Bits({{1, 16}, {20, 5}})},
      {"pack code's only symbol 19", Bits({{1, 16}, {0, 5}, {19, 5}})},
      {"pack code length over 16", Bits({{1, 16}, {1, 5}, {7, 3}, {0x3FF, 10}})},
      {"literal code of 511 lengths", Bits({{1, 16}, {0, 5}, {3, 5}, {511, 9}})},
      {"literal code's only symbol 510", Bits({{1, 16}, {0, 5}, {0, 5}, {0, 9}, {510, 9}})},
      // The pack code's only symbol is 2, a run of 20 or more zeros: more than 5.
      {"zeros past the literal count", Bits({{1, 16}, {0, 5}, {2, 5}, {5, 9}, {0, 9}})},
      // Three literals of 1 bit each.
      {"literal code overfull", Bits({{1, 16}, {0, 5}, {3, 5}, {3, 9}})},
      {"position code overfull", Bits({{1, 16}, {0, 5}, {0, 5}, {0, 9}, {'a', 9}, {3, 4}, {1, 3}, {1, 3}, {1, 3}})},
      {"position code's only symbol 14", Bits({{1, 16}, {0, 5}, {0, 5}, {0, 9}, {'a', 9}, {0, 4}, {14, 4}})},
  };
  for (const auto& [what, packed] : cases)
    EXPECT_EQ(test::DecodeString(Lh5, packed, 100).Status, Decoded::Damaged) << what;
  // The last, well formed, as a check on the fields: one 'a' in a block of one code.
  const test::Decoding one =
      test::DecodeString(Lh5, Bits({{1, 16}, {0, 5}, {0, 5}, {0, 9}, {'a', 9}, {0, 4}, {0, 4}}), 1);
  EXPECT_EQ(one.Status, Decoded::Ok);
  EXPECT_EQ(one.Bytes, "a");
}

TEST(LzhDecodersTest, PositionsBeforeTheStartOrBeyondTheWindowAreDamage) {
  const std::vector<test::LzToken> literals(5000, test::LzToken{0, 'x'});
  const auto with = [&](std::vector<test::LzToken> lead, test::LzToken match) {
    lead.push_back(match);
    lead.push_back({0, 'y'});
    return lead;
  };
  const struct {
    const char* what;
    Decoder decode;
    LzhStaticShape shape;
    std::vector<test::LzToken> tokens;
    Decoded expected;
  } cases[] = {
      {"first code a match", Lh5, archives::Lh5, {{3, 1}, {0, 'y'}}, Decoded::Damaged},
      {"one byte before the start", Lh5, archives::Lh5, with({{0, 'a'}}, {3, 2}), Decoded::Damaged},
      {"the whole start", Lh5, archives::Lh5, with({{0, 'a'}}, {3, 1}), Decoded::Ok},
      {"past the 4 KiB window", Lh4, archives::Lh4, with(literals, {3, 4097}), Decoded::Damaged},
      {"the whole 4 KiB window", Lh4, archives::Lh4, with(literals, {3, 4096}), Decoded::Ok},
      {"in the 8 KiB window", Lh5, archives::Lh5, with(literals, {3, 4097}), Decoded::Ok},
  };
  for (const auto& c : cases) {
    size_t size = 0;
    for (const test::LzToken& t : c.tokens) size += t.Length ? t.Length : 1;
    EXPECT_EQ(test::DecodeString(c.decode, test::EncodeLzhStatic(c.tokens, c.shape), size).Status, c.expected)
        << c.what;
  }
}

TEST(LzhDecodersTest, UnreadableBytesAreAReadError) {
  test::FailingBytes bytes(std::string(1000, '\0'));
  for (const Decoder decode : {DecodeLh1, DecodeLzs, DecodeLz5, Lh5}) {
    StringSink sink;
    auto in = std::make_unique<Input>(bytes, 0, 1000);
    auto out = std::make_unique<Output>(sink, 1000);
    EXPECT_EQ(decode(*in, *out), Decoded::ReadError);
  }
  auto reader = OpenLzh(bytes);
  Entry e;
  EXPECT_EQ(reader->Next(&e), ArchiveReader::Step::Fault);
  EXPECT_TRUE(reader->Unreadable());
}

// --- Headers and damage -----------------------------------------------

TEST(LzhReaderTest, TellsAnArchiveByItsFirstHeader) {
  const std::string text = Prose(2000, 40);
  std::string badSum = LzhMemberBytes(MakeLzhMember("-lh5-", 1, "A.TXT", text));
  badSum[1] = static_cast<char>(badSum[1] + 1);
  std::string badCrc = LzhMemberBytes(MakeLzhMember("-lh5-", 2, "A.TXT", text));
  badCrc[27] = static_cast<char>(badCrc[27] + 1);  // the header's CRC
  const std::pair<std::string, bool> cases[] = {
      {LzhMemberBytes(MakeLzhMember("-lh5-", 0, "A.TXT", text)), true},
      {LzhMemberBytes(MakeLzhMember("-lh1-", 1, "A.TXT", text)), true},
      {LzhMemberBytes(MakeLzhMember("-lz5-", 2, "A.TXT", text)), true},
      {LzhMemberBytes(MakeLzhMember("-lh7-", 3, "A.TXT", text)), true},
      {badSum, false},
      {badCrc, false},
      {std::string(1, '\0'), false},
      {"", false},
      {"Plain text, with -lh5- in it, is not an archive.", false},
      {"PK\x03\x04", false},
  };
  for (const auto& [archive, expected] : cases) {
    MemoryBytes bytes = BytesOf(archive);
    EXPECT_EQ(LooksLikeLzh(bytes), expected) << testing::PrintToString(archive.substr(0, 24));
  }
}

TEST(LzhReaderTest, DamageIsToldAtTheEntryItHits) {
  const std::string text = Prose(30000, 50);
  const auto member = [&](const char* method, int level) { return MakeLzhMember(method, level, "A.TXT", text); };
  const auto bytesOf = [](LzhMember m, void (*change)(LzhMember&)) {
    change(m);
    return LzhMemberBytes(m);
  };
  // What Next and Extract say of a first entry so changed.
  const struct {
    const char* what;
    std::string archive;
    bool faults;
    Decoded extracted;
  } cases[] = {
      {"a wrong CRC-16", bytesOf(member("-lh5-", 1), [](LzhMember& m) { m.Crc ^= 1; }), false, Decoded::BadCheck},
      {"a stored entry's wrong CRC-16", bytesOf(member("-lh0-", 2), [](LzhMember& m) { m.Crc ^= 0x8000; }), false,
       Decoded::BadCheck},
      {"a size too large", bytesOf(member("-lh6-", 2), [](LzhMember& m) { m.Size += 10; }), false, Decoded::Truncated},
      {"a stored size too large", bytesOf(member("-lz4-", 0), [](LzhMember& m) { m.Size += 1; }), false,
       Decoded::Truncated},
      {"a size too small", bytesOf(member("-lz5-", 3), [](LzhMember& m) { m.Size -= 1; }), false, Decoded::BadCheck},
      {"an unknown method", bytesOf(member("-lh5-", 2), [](LzhMember& m) { m.Method = "-lh3-"; }), false,
       Decoded::UnknownMethod},
      {"packed data past the end", LzhMemberBytes(member("-lh5-", 2)).substr(0, 500), true, Decoded::Ok},
      {"a header cut short", LzhMemberBytes(member("-lh5-", 2)).substr(0, 20), true, Decoded::Ok},
      {"a header's wrong checksum",
       [&] {
         std::string a = LzhMemberBytes(member("-lh5-", 0));
         a[1] = static_cast<char>(a[1] ^ 1);
         return a;
       }(),
       true, Decoded::Ok},
      {"a level 2 header's wrong CRC",
       [&] {
         std::string a = LzhMemberBytes(member("-lh5-", 2));
         a[33] = static_cast<char>(a[33] ^ 1);  // in the name
         return a;
       }(),
       true, Decoded::Ok},
      {"a level 3 header's wrong word size",
       [&] {
         std::string a = LzhMemberBytes(member("-lh5-", 3));
         a[0] = 2;
         return a;
       }(),
       true, Decoded::Ok},
      {"an unknown level",
       [&] {
         std::string a = LzhMemberBytes(member("-lh5-", 2));
         a[20] = 4;
         return a;
       }(),
       true, Decoded::Ok},
      {"an extended header past its header",
       bytesOf(member("-lh5-", 2), [](LzhMember& m) { m.HeaderCrc = false; }).replace(24, 2, "\xF0\x00", 2), true,
       Decoded::Ok},
      {"level 1 extended headers larger than the entry",
       [&] {
         LzhMember m = member("-lh5-", 1);
         m.Folder = std::string(200, 'F');
         std::string a = LzhMemberBytes(m);
         a[7] = 100;  // the packed size, which counts the extended headers
         a[8] = a[9] = a[10] = 0;
         unsigned sum = 0;
         for (size_t i = 2; i < static_cast<uint8_t>(a[0]) + 2u; ++i) sum += static_cast<uint8_t>(a[i]);
         a[1] = static_cast<char>(sum);
         return a;
       }(),
       true, Decoded::Ok},
  };
  for (const auto& c : cases) {
    const std::string archive = c.archive + '\0';
    MemoryBytes bytes = BytesOf(archive);
    auto reader = OpenLzh(bytes);
    Entry e;
    const ArchiveReader::Step step = reader->Next(&e);
    if (c.faults) {
      EXPECT_EQ(step, ArchiveReader::Step::Fault) << c.what;
      EXPECT_FALSE(reader->Problem().empty()) << c.what;
      EXPECT_FALSE(reader->Unreadable()) << c.what;                       // damaged, not unreadable
      EXPECT_EQ(reader->Next(&e), ArchiveReader::Step::Fault) << c.what;  // and stays so
      continue;
    }
    ASSERT_EQ(step, ArchiveReader::Step::Entry) << c.what;
    StringSink sink;
    EXPECT_EQ(reader->Extract(sink), c.extracted) << c.what;
    EXPECT_LE(sink.Bytes.size(), e.Size) << c.what;
    EXPECT_EQ(reader->Next(&e), ArchiveReader::Step::End) << c.what;
  }
}

TEST(LzhReaderTest, AnUnknownMethodIsListedAndPassedOver) {
  std::string archive;
  for (const char* method : {"-lh2-", "-lh3-", "-lhx-", "-pm0-"}) {
    LzhMember m = MakeLzhMember("-lh0-", 2, std::string(method + 1, 3) + ".DAT", "packed somehow");
    m.Method = method;
    archive += LzhMemberBytes(m);
  }
  archive += LzhMemberBytes(MakeLzhMember("-lh5-", 1, "LAST.TXT", "read at last")) + '\0';
  const Listing l = ReadArchive(archive);
  EXPECT_EQ(l.Last, Step::End) << l.Problem;
  ASSERT_EQ(l.Entries.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(l.Entries[i].Status, Decoded::UnknownMethod) << l.Entries[i].E.Method;
  EXPECT_EQ(l.Entries[1].E.Method, "-lh3-");
  EXPECT_EQ(l.Entries[3].E.Name, "pm0.DAT");
  EXPECT_EQ(l.Entries[4].Status, Decoded::Ok);
  EXPECT_EQ(l.Entries[4].Bytes, "read at last");
}

TEST(LzhReaderTest, ChangedPackedBytesNeverReadAsGood) {
  const std::string text = Prose(40000, 60);
  for (const char* method : {"-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lzs-", "-lz5-", "-lh0-"}) {
    const LzhMember m = MakeLzhMember(method, 2, "A.TXT", text);
    const std::string good = LzhMemberBytes(m);
    for (const size_t at : {good.size() - m.Packed.size() + 40, good.size() - m.Packed.size() / 2}) {
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ 0x24);
      const Listing l = ReadArchive(bad + '\0');
      ASSERT_EQ(l.Entries.size(), 1u) << method;
      EXPECT_NE(l.Entries[0].Status, Decoded::Ok) << method << " changed at " << at;
    }
  }
}

}  // namespace
}  // namespace qx::archives
