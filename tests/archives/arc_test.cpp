// The ARC reader and its decoders, on archives that Debian's arc writes
// (stored, packed, squeezed, crunched, squashed) and on ones the encoders
// here write for the older methods, each read back by arc, nomarch and unar
// as well; then on damaged archives, which must be refused the right way.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arc_encoders.h"
#include "archive_testing.h"
#include "archives/arc_methods.h"
#include "archives/arc_reader.h"
#include "support/scratch_dir.h"

namespace qx::archives {
namespace {

using test::ArcArchive;
using test::ArcMember;
using test::ArcRecord;
using test::BytesOf;
using test::GetLe;
using test::Listed;
using test::Listing;
using test::RunToolOutput;
using test::SetLe;
using test::StringSink;
using Step = ArchiveReader::Step;

// Every entry of archive, listed and extracted.
Listing ReadAll(const std::string& archive) {
  MemoryBytes bytes = BytesOf(archive);
  return test::ListAll(*OpenArc(bytes));
}

// Where the header of the entry named name begins in archive.
size_t HeaderOf(const std::string& archive, const std::string& name) {
  for (size_t at = 0; at + 29 <= archive.size() && archive[at + 1] != 0;) {
    if (std::string(archive.c_str() + at + 2) == name) return at;
    at += (archive[at + 1] == 1 ? 25 : 29) + GetLe(archive, at + 15, 4);
  }
  ADD_FAILURE() << name << " is not in the archive";
  return 0;
}

// Text whose words change halfway, so that crunching clears its table.
std::string Words() {
  static const char* const FirstHalf[] = {"the",  "quick", "brown", "fox",   "jumps",
                                          "over", "lazy",  "dog",   "issue", "bbs"};
  static const char* const SecondHalf[] = {"Sysop", "Modem", "baud", "FidoNet", "echo", "upload", "ZMODEM", "node"};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < 150000) text += std::string(FirstHalf[random() % 10]) + (random() % 9 ? " " : "\r\n");
  while (text.size() < 300000) text += std::string(SecondHalf[random() % 8]) + (random() % 7 ? " " : ".\r\n");
  return text;
}

// Noise with runs in it: packing helps, Huffman codes do not.
std::string Runs() {
  std::mt19937 random(3);
  std::string bytes;
  while (bytes.size() < 20000) {
    if (random() % 3 == 0) {
      bytes.append(3 + random() % 60, static_cast<char>(random()));
    } else {
      for (int n = 1 + random() % 20; n > 0; --n) bytes += static_cast<char>(random());
    }
  }
  return bytes;
}

std::string Numbers() {
  std::string text;
  for (int n = 1; n <= 3000; ++n) text += std::to_string(n) + "\n";
  return text;
}

// Runs' marks of their own, runs of every length around the limits, and
// runs next to marks, for packing's corners.
std::string Marks() {
  std::string bytes;
  for (int n = 1; n <= 300; n += 7) {
    bytes.append(static_cast<size_t>(n), static_cast<char>('A' + n % 26));
    bytes.append(static_cast<size_t>(n % 5), '\x90');
    bytes.append(static_cast<size_t>(n % 4), 'z');
  }
  return bytes + std::string(255, 'x') + std::string(256, 'y') + std::string(510, '\0') + "\x90";
}

class ArcFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::ScratchDir>();
    originals_ = {{"words.txt", Words()},
                  {"runs.bin", Runs()},
                  {"numbers.txt", Numbers()},
                  {"noise.bin", test::Noise(3000, 5)},
                  {"tiny.txt", "hi"},
                  {"empty.txt", ""},
                  {"zeros.bin", std::string(8 << 20, '\0')}};
    for (const auto& [name, bytes] : originals_) dir_->Write(name, bytes);
    EXPECT_EQ(RunToolOutput({"arc", "a", "crunch.arc", "runs.bin", "numbers.txt", "words.txt", "noise.bin", "tiny.txt",
                             "empty.txt"})
                  .Status,
              0);
    EXPECT_EQ(RunToolOutput({"arc", "aq", "squash.arc", "words.txt"}).Status, 0);
    EXPECT_EQ(RunToolOutput({"arc", "a", "bomb.arc", "zeros.bin"}).Status, 0);

    // The older methods, which only the encoders here write.
    const std::map<std::string, std::string> inputs = {
        {"words", originals_["words.txt"].substr(0, 100000)}, {"marks", Marks()}, {"numbers", Numbers()}};
    std::vector<ArcMember> members;
    for (const auto& [stem, bytes] : inputs) {
      const std::string packed = test::ArcPack(bytes);
      const std::string crunched[] = {test::TwelveBitCodes(test::ArcOldCrunchCodes(bytes, false)),
                                      test::TwelveBitCodes(test::ArcOldCrunchCodes(packed, false)),
                                      test::TwelveBitCodes(test::ArcOldCrunchCodes(packed, true))};
      const std::pair<int, const std::string*> methods[] = {
          {1, &bytes}, {3, &packed}, {5, &crunched[0]}, {6, &crunched[1]}, {7, &crunched[2]}};
      for (const auto& [method, stored] : methods) {
        members.push_back({stem + ".m" + std::to_string(method), method, *stored, bytes});
        originals_[members.back().Name] = bytes;
      }
    }
    dir_->Write("encoded.arc", ArcArchive(members));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string Archive(const std::string& name) { return dir_->Read(name).value_or(""); }

  static std::unique_ptr<test::ScratchDir> dir_;
  static std::map<std::string, std::string> originals_;
};

std::unique_ptr<test::ScratchDir> ArcFixtures::dir_;
std::map<std::string, std::string> ArcFixtures::originals_;

TEST_F(ArcFixtures, ArcMadeArchivesPassArcAndNomarch) {
  for (const char* archive : {"crunch.arc", "squash.arc", "bomb.arc"}) {
    EXPECT_EQ(RunToolOutput({"arc", "t", archive}).Status, 0) << archive;
    EXPECT_EQ(RunToolOutput({"nomarch", "-t", archive}).Status, 0) << archive;
  }
  EXPECT_EQ(RunToolOutput({"nomarch", "-p", "crunch.arc", "words.txt"}).Out, originals_["words.txt"]);
}

TEST_F(ArcFixtures, ReadsEveryMethodArcWrites) {
  struct Row {
    const char* Archive;
    const char* Name;
    const char* Method;
  };
  const Row rows[] = {
      {"crunch.arc", "empty.txt", "stored (2)"},     {"crunch.arc", "noise.bin", "stored (2)"},
      {"crunch.arc", "numbers.txt", "squeezed (4)"}, {"crunch.arc", "runs.bin", "packed (3)"},
      {"crunch.arc", "tiny.txt", "stored (2)"},      {"crunch.arc", "words.txt", "crunched (8)"},
      {"squash.arc", "words.txt", "squashed (9)"},   {"bomb.arc", "zeros.bin", "crunched (8)"},
  };
  std::map<std::string, Listing> listings;
  std::map<std::string, size_t> counts;
  for (const Row& row : rows) {
    if (!listings.count(row.Archive)) listings[row.Archive] = ReadAll(Archive(row.Archive));
    ++counts[row.Archive];
    const Listed* e = listings[row.Archive].Find(row.Name);
    ASSERT_NE(e, nullptr) << row.Archive << " " << row.Name;
    EXPECT_EQ(e->E.Method, row.Method) << row.Name;
    EXPECT_EQ(e->Status, Decoded::Ok) << row.Archive << " " << row.Name;
    EXPECT_EQ(e->E.Size, originals_[row.Name].size()) << row.Name;
    EXPECT_TRUE(e->Bytes == originals_[row.Name]) << row.Archive << " " << row.Name;
  }
  for (const auto& [archive, listing] : listings) {
    EXPECT_EQ(listing.Last, Step::End) << archive << ": " << listing.Problem;
    EXPECT_EQ(listing.Entries.size(), counts[archive]) << archive;
  }
}

// Methods 1 and 3 to 7 as the encoders here write them: arc and unar read
// every member back to its original bytes, and nomarch all but method 7
// (which it does not read); then so must the reader.
TEST_F(ArcFixtures, ReadsTheOlderMethodsAsOtherReadersDo) {
  std::filesystem::create_directory("by-arc");
  ASSERT_EQ(RunToolOutput({"arc", "x", "../encoded.arc"}, "by-arc").Status, 0);
  ASSERT_EQ(RunToolOutput({"unar", "-q", "-f", "-D", "-o", "by-unar", "encoded.arc"}).Status, 0);
  const Listing listing = ReadAll(Archive("encoded.arc"));
  EXPECT_EQ(listing.Last, Step::End) << listing.Problem;
  ASSERT_EQ(listing.Entries.size(), 15u);
  for (const Listed& e : listing.Entries) {
    const std::string name = e.E.Name.value_or("");
    const std::string& original = originals_[name];
    EXPECT_TRUE(dir_->Read("by-arc/" + name) == original) << "arc, " << name;
    EXPECT_TRUE(dir_->Read("by-unar/" + name) == original) << "unar, " << name;
    if (name.back() != '7') {
      EXPECT_TRUE(RunToolOutput({"nomarch", "-p", "encoded.arc", name}).Out == original) << "nomarch, " << name;
    }
    EXPECT_EQ(e.Status, Decoded::Ok) << name;
    EXPECT_TRUE(e.Bytes == original) << name;
  }
  EXPECT_EQ(listing.Find("words.m1")->E.Method, "stored (1)");
  EXPECT_EQ(listing.Find("words.m7")->E.Method, "crunched (7)");
}

// After a 90h of the data, a count repeats the byte before it, as arc and
// nomarch read it (unar differs); ARC's packer never writes this itself.
TEST_F(ArcFixtures, RepeatsTheByteBeforeAMarkOfTheData) {
  const std::string original(
      "A\x90"
      "AAAA");
  dir_->Write("mark.arc", ArcArchive({{"mark.txt", 3, std::string("A\x90\0\x90\5", 5), original}}));
  EXPECT_EQ(RunToolOutput({"arc", "t", "mark.arc"}).Status, 0);
  EXPECT_EQ(RunToolOutput({"nomarch", "-p", "mark.arc"}).Out, original);
  const Listing listing = ReadAll(Archive("mark.arc"));
  ASSERT_EQ(listing.Entries.size(), 1u);
  EXPECT_EQ(listing.Entries[0].Status, Decoded::Ok);
  EXPECT_EQ(listing.Entries[0].Bytes, original);
}

// Method 7 by hand, from the published hash: a string's slot is
// ((prefix + byte) & FFFFh) * 15073 & FFFh, a single byte's prefix FFFFh.
// So A is 840h, B 321h, AB (840h, B) E42h, BA D22h, ABA (E42h, A) F23h, no
// slot taken twice. "ABABABA" packs to nothing shorter, then codes to
// A, B, AB, ABA: the last named before the reader has made it.
TEST(ArcMethods, DecodesTheFasterHashWorkedByHand) {
  const std::string packed("\x84\x03\x21\xE4\x2F\x23", 6);
  const test::Decoding r = test::DecodeString([](Input& in, Output& out) { return DecodeArc(in, out, 7); }, packed, 7);
  EXPECT_EQ(r.Status, Decoded::Ok);
  EXPECT_EQ(r.Bytes, "ABABABA");
}

TEST(ArcMethods, NamesEveryMethodWithItsNumber) {
  const char* const names[] = {"stored (1)",   "stored (2)",   "packed (3)",     "squeezed (4)",
                               "crunched (5)", "crunched (6)", "crunched (7)",   "crunched (8)",
                               "squashed (9)", "crushed (10)", "distilled (11)", "unknown (12)"};
  for (int method = 1; method <= 12; ++method) EXPECT_EQ(ArcMethodName(method), names[method - 1]);
}

// A damaged archive and what the reader must make of the entry named.
struct Damage {
  const char* What;
  const char* Fixture;  // the archive harmed, or none for one made here
  std::string (*Harm)(std::string archive);
  const char* Entry;
  Decoded Expected;
};

std::string SqueezeNode(std::string a, uint16_t at, uint16_t value) {
  SetLe(a, HeaderOf(a, "numbers.txt") + 29 + at, value, 2);
  return a;
}

std::string HeaderField(std::string a, const char* name, size_t field, int bytes, int change) {
  const size_t at = HeaderOf(a, name) + field;
  SetLe(a, at, GetLe(a, at, bytes) + static_cast<uint32_t>(change), bytes);
  return a;
}

std::string Member(int method, std::string packed, std::string original) {
  return ArcArchive({{"made.txt", method, std::move(packed), std::move(original)}});
}

// Method 8's codes while they are 9 bits, after its code size byte.
std::string CrunchedCodes(const std::vector<unsigned>& codes) {
  std::string packed(1, '\x0C');
  return packed += test::LowBitsFirstCodes(codes, 9);
}

// "ABABABA" crunched by method 5: A, B, AB, ABA, the last two made on the way.
std::vector<unsigned> OldCodes() { return test::ArcOldCrunchCodes("ABABABA", false); }

std::string OldMember(const std::vector<unsigned>& codes, const char* original) {
  return Member(5, test::TwelveBitCodes(codes), original);
}

constexpr size_t CrcField = 23, SizeField = 25;

const Damage Damages[] = {
    {"a squeeze node pointing past the table", "crunch.arc",
     [](std::string a) {
       return SqueezeNode(a, 2, static_cast<uint16_t>(GetLe(a, HeaderOf(a, "numbers.txt") + 29, 2)));
     },
     "numbers.txt", Decoded::Damaged},
    {"a squeeze leaf past the end symbol", "crunch.arc", [](std::string a) { return SqueezeNode(a, 2, 0xFEFE); },
     "numbers.txt", Decoded::Damaged},
    {"a squeeze tree of 257 nodes", "crunch.arc", [](std::string a) { return SqueezeNode(a, 0, 257); }, "numbers.txt",
     Decoded::Damaged},
    {"a crunched CRC-16 off", "crunch.arc", [](std::string a) { return HeaderField(a, "words.txt", CrcField, 2, 1); },
     "words.txt", Decoded::BadCheck},
    {"a stored CRC-16 off", "crunch.arc", [](std::string a) { return HeaderField(a, "tiny.txt", CrcField, 2, 0x100); },
     "tiny.txt", Decoded::BadCheck},
    {"a crunched size one over", "crunch.arc",
     [](std::string a) { return HeaderField(a, "words.txt", SizeField, 4, 1); }, "words.txt", Decoded::BadSize},
    {"a crunched size one short", "crunch.arc",
     [](std::string a) { return HeaderField(a, "words.txt", SizeField, 4, -1); }, "words.txt", Decoded::BadSize},
    {"a squashed size one short", "squash.arc",
     [](std::string a) { return HeaderField(a, "words.txt", SizeField, 4, -1); }, "words.txt", Decoded::BadSize},
    {"a squeezed size one over", "crunch.arc",
     [](std::string a) { return HeaderField(a, "numbers.txt", SizeField, 4, 1); }, "numbers.txt", Decoded::BadSize},
    {"a packed size one short", "crunch.arc",
     [](std::string a) { return HeaderField(a, "runs.bin", SizeField, 4, -1); }, "runs.bin", Decoded::BadSize},
    {"a stored size past its packed size", "crunch.arc",
     [](std::string a) { return HeaderField(a, "noise.bin", SizeField, 4, 1); }, "noise.bin", Decoded::BadSize},
    {"crunching of 13 bits", "crunch.arc", [](std::string a) { return HeaderField(a, "words.txt", 29, 1, 1); },
     "words.txt", Decoded::Damaged},
    {"a crunched code past the next string", nullptr,
     [](std::string) {
       return Member(8, CrunchedCodes({'A', 258}), "AAA");
     },
     "made.txt", Decoded::Damaged},
    {"a crunched code naming the next string", nullptr,
     [](std::string) {
       return Member(8, CrunchedCodes({'A', 257}), "AAA");
     },
     "made.txt", Decoded::Ok},
    {"a squashed first code past the bytes", nullptr,
     [](std::string) { return Member(9, test::LowBitsFirstCodes({257}, 9), "A"); }, "made.txt", Decoded::Damaged},
    {"a squashed clear, then a code past the bytes", nullptr,
     [](std::string) {
       return Member(9, test::LowBitsFirstCodes({'A', 256, 0, 0, 0, 0, 0, 0, 300}, 9), "AA");
     },
     "made.txt", Decoded::Damaged},
    {"a squashed clear, the rest of its group dropped", nullptr,
     [](std::string) {
       return Member(9, test::LowBitsFirstCodes({'A', 256, 1, 2, 3, 4, 5, 6, 'B'}, 9), "AB");
     },
     "made.txt", Decoded::Ok},
    {"an old crunched first code not a byte", nullptr, [](std::string) { return OldMember({OldCodes().at(2)}, "AB"); },
     "made.txt", Decoded::Damaged},
    {"an old crunched code not yet made", nullptr,
     [](std::string) {
       std::vector<unsigned> codes = OldCodes();
       codes.at(1) = codes.at(3);
       return OldMember(codes, "ABABABA");
     },
     "made.txt", Decoded::Damaged},
    {"old crunched codes as made", nullptr, [](std::string) { return OldMember(OldCodes(), "ABABABA"); }, "made.txt",
     Decoded::Ok},
    {"crushing (PAK)", nullptr, [](std::string) { return Member(10, "\1\2\3", "x"); }, "made.txt",
     Decoded::UnknownMethod},
    {"distilling (PAK)", nullptr, [](std::string) { return Member(11, "\1\2\3", "x"); }, "made.txt",
     Decoded::UnknownMethod},
};

TEST_F(ArcFixtures, RefusesDamagedEntries) {
  for (const Damage& d : Damages) {
    const Listing listing = ReadAll(d.Harm(d.Fixture ? Archive(d.Fixture) : std::string()));
    EXPECT_EQ(listing.Last, Step::End) << d.What << ": " << listing.Problem;
    const Listed* e = listing.Find(d.Entry);
    ASSERT_NE(e, nullptr) << d.What;
    EXPECT_EQ(e->Status, d.Expected) << d.What;
    EXPECT_LE(e->Bytes.size(), e->E.Size) << d.What;
  }
}

TEST(ArcMethods, NamesThePakMethodsItRefuses) {
  const Listing listing = ReadAll(ArcArchive({{"A.PAK", 10, "\1\2", "x"}, {"B.PAK", 11, "\1\2", "x"}}));
  ASSERT_EQ(listing.Entries.size(), 2u);
  EXPECT_EQ(listing.Entries[0].E.Method, "crushed (10)");
  EXPECT_EQ(listing.Entries[1].E.Method, "distilled (11)");
  EXPECT_EQ(listing.Entries[1].Status, Decoded::UnknownMethod);
}

// A damaged header: the entries before it are listed, then a fault that stays.
struct Broken {
  const char* What;
  std::string (*Harm)(std::string archive);
  size_t Listed;  // entries listed before the fault (crunch.arc has six)
  const char* Problem;
};

const Broken Brokens[] = {
    {"cut in an entry's packed data", [](std::string a) { return a.substr(0, HeaderOf(a, "words.txt") + 29 + 100); }, 5,
     "past the end"},
    {"cut in a header", [](std::string a) { return a.substr(0, HeaderOf(a, "words.txt") + 20); }, 5,
     "header runs past the end"},
    {"cut before the end mark", [](std::string a) { return a.substr(0, a.size() - 2); }, 6, "without its end mark"},
    {"a header without its mark",
     [](std::string a) {
       a[HeaderOf(a, "runs.bin")] = 'X';
       return a;
     },
     3, "does not begin with its mark"},
    {"a packed size past the end",
     [](std::string a) {
       SetLe(a, HeaderOf(a, "tiny.txt") + 15, 0x7FFFFFF0, 4);
       return a;
     },
     4, "past the end"},
    {"a method no one wrote",
     [](std::string a) {
       a[HeaderOf(a, "noise.bin") + 1] = 40;
       return a;
     },
     1, "never wrote"},
};

TEST_F(ArcFixtures, FaultsAtADamagedHeader) {
  for (const Broken& b : Brokens) {
    const std::string archive = b.Harm(Archive("crunch.arc"));
    const Listing listing = ReadAll(archive);
    EXPECT_EQ(listing.Last, Step::Fault) << b.What;
    EXPECT_EQ(listing.Entries.size(), b.Listed) << b.What;
    EXPECT_NE(listing.Problem.find(b.Problem), std::string::npos) << b.What << ": " << listing.Problem;
    MemoryBytes bytes = BytesOf(archive);
    auto reader = OpenArc(bytes);
    Entry entry;
    for (size_t n = 0; n < b.Listed; ++n) ASSERT_EQ(reader->Next(&entry), Step::Entry) << b.What;
    EXPECT_EQ(reader->Next(&entry), Step::Fault) << b.What;
    EXPECT_EQ(reader->Next(&entry), Step::Fault) << b.What;
  }
}

// 8 MiB of zeros crunch to under a thousandth; a sink that takes 1 MiB
// stops the decoder, which then writes no more than its buffer's worth.
TEST_F(ArcFixtures, ABombStopsAtTheSinksLimit) {
  const std::string archive = Archive("bomb.arc");
  ASSERT_GT(archive.size(), 0u);
  ASSERT_LT(archive.size() * 1000, originals_["zeros.bin"].size());
  MemoryBytes bytes = BytesOf(archive);
  auto reader = OpenArc(bytes);
  Entry entry;
  ASSERT_EQ(reader->Next(&entry), Step::Entry);
  constexpr size_t Limit = 1 << 20;
  StringSink sink(Limit);
  EXPECT_EQ(reader->Extract(sink), Decoded::Stopped);
  EXPECT_GE(sink.Bytes.size(), Limit / 2);
  EXPECT_EQ(sink.Bytes.find_first_not_of('\0'), std::string::npos);
  EXPECT_LE(sink.Offered(), Limit + 64 * 1024);
}

// ARC 6's and PAK's information and control records (a comment, a folder
// kept as an archive of its own) are stepped over; so is what they hold.
TEST(ArcReader, StepsOverInformationAndControlRecords) {
  const std::string folder = ArcArchive({{"INNER.TXT", 2, "inner", "inner"}});
  const std::string archive = ArcArchive({{"ONE.TXT", 2, "one", "one"},
                                          {"", 20, "a comment", ""},
                                          {"SUBDIR", 30, folder, ""},
                                          {"TWO.TXT", 1, "two", "two"}});
  const Listing listing = ReadAll(archive);
  EXPECT_EQ(listing.Last, Step::End) << listing.Problem;
  ASSERT_EQ(listing.Entries.size(), 2u);
  EXPECT_EQ(listing.Entries[0].E.Name, "ONE.TXT");
  EXPECT_EQ(listing.Entries[1].E.Name, "TWO.TXT");
  EXPECT_EQ(listing.Entries[1].Bytes, "two");
  EXPECT_EQ(listing.Entries[1].Status, Decoded::Ok);
}

TEST(ArcReader, ExtractsAnEntryOnceAndOnlyAfterNext) {
  const std::string archive = ArcArchive({{"ONE.TXT", 2, "one", "one"}});
  MemoryBytes bytes = BytesOf(archive);
  auto reader = OpenArc(bytes);
  StringSink sink;
  EXPECT_NE(reader->Extract(sink), Decoded::Ok);
  Entry entry;
  ASSERT_EQ(reader->Next(&entry), Step::Entry);
  EXPECT_EQ(entry.Name, "ONE.TXT");
  EXPECT_EQ(entry.Kind, EntryKind::File);
  EXPECT_FALSE(entry.Encrypted);
  EXPECT_EQ(reader->Extract(sink), Decoded::Ok);
  EXPECT_NE(reader->Extract(sink), Decoded::Ok);
  EXPECT_EQ(sink.Bytes, "one");
  EXPECT_EQ(reader->Next(&entry), Step::End);
}

TEST(ArcReader, GivesNoNameForOneWithoutItsNul) {
  std::string archive = ArcArchive({{"ONE.TXT", 2, "one", "one"}});
  for (size_t at = 2; at < 15; ++at) archive[at] = 'N';
  MemoryBytes bytes = BytesOf(archive);
  auto reader = OpenArc(bytes);
  Entry entry;
  ASSERT_EQ(reader->Next(&entry), Step::Entry);
  EXPECT_FALSE(entry.Name.has_value());
}

TEST(ArcReader, TellsAnArcFromOtherBytes) {
  const std::string entry = ArcRecord({"ONE.TXT", 2, "one", "one"});
  std::string noNul = entry, control = entry, unknown = entry, pak = entry, old = ArcRecord({"OLD.TXT", 1, "o", "o"});
  for (size_t at = 2; at < 15; ++at) noNul[at] = 'N';
  control[4] = '\n';
  unknown[1] = 12;
  pak[1] = 11;
  struct Row {
    std::string Bytes;
    bool Arc;
  };
  const Row rows[] = {
      {entry, true},         {old, true},
      {pak, true},           {std::string("\x1A\0", 2), true},  // an archive of nothing
      {noNul, false},        {control, false},
      {unknown, false},      {entry.substr(0, 20), false},
      {"\x1AHP\x1A", false},  // Hyper's mark
      {"PK\3\4", false},     {"\x1A", false},
      {"", false},
  };
  for (const Row& row : rows) {
    MemoryBytes bytes = BytesOf(row.Bytes);
    EXPECT_EQ(LooksLikeArc(bytes), row.Arc) << testing::PrintToString(row.Bytes.substr(0, 16));
  }
}

TEST(ArcReader, TellsUnreadableBytesFromDamage) {
  const std::string archive = ArcArchive({{"ONE.TXT", 2, "one", "one"}, {"TWO.TXT", 2, "two", "two"}});
  const uint64_t second = 29 + 3;
  test::FailingBytes inData(archive, 29 + 1), inHeader(archive, second + 5);
  auto reader = OpenArc(inData);
  Entry entry;
  ASSERT_EQ(reader->Next(&entry), Step::Entry);
  StringSink sink;
  EXPECT_EQ(reader->Extract(sink), Decoded::ReadError);
  reader = OpenArc(inHeader);
  ASSERT_EQ(reader->Next(&entry), Step::Entry);
  EXPECT_EQ(reader->Extract(sink), Decoded::Ok);
  EXPECT_EQ(reader->Next(&entry), Step::Fault);
  EXPECT_TRUE(reader->Unreadable());
  MemoryBytes damaged(reinterpret_cast<const uint8_t*>(archive.data()), second + 5);
  reader = OpenArc(damaged);
  ASSERT_EQ(reader->Next(&entry), Step::Entry);
  EXPECT_EQ(reader->Next(&entry), Step::Fault);
  EXPECT_FALSE(reader->Unreadable());
}

TEST(ArcReader, ReadsAnArchiveOfNothing) {
  const Listing listing = ReadAll(std::string("\x1A\0", 2));
  EXPECT_EQ(listing.Last, Step::End);
  EXPECT_TRUE(listing.Entries.empty());
}

}  // namespace
}  // namespace qx::archives
