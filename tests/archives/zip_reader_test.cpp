// The ZIP reader over archives made by Info-ZIP's zip and by 7-Zip (each
// read by unzip and 7z as well, to the same bytes), and over archives made
// here by hand for what the tools do not write: odd kinds, UTF-8 names,
// forged counts and offsets, the PKZIP 1.x methods.
#include "archives/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive_testing.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "zip_encoders.h"

namespace qx::archives {
namespace {

using test::BytesOf;
using test::Crc32Of;
using test::GetLe;
using test::Le;
using test::Named;
using test::Noise;
using test::RunTool;
using test::SetLe;
using test::StringSink;

struct Read {
  Entry Item;
  int Method = -1;
  Decoded Status = Decoded::UnknownMethod;  // of Extract, when it was called
  std::string Bytes;
  std::string Problem;
};
struct Listing {
  std::vector<Read> Entries;
  ArchiveReader::Step Last = ArchiveReader::Step::Entry;
  std::string Problem;
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Read& r : Entries) names.push_back(r.Item.Name.value_or("?"));
    return names;
  }
  const Read* Find(const std::string& name) const {
    for (const Read& r : Entries)
      if (r.Item.Name == name) return &r;
    return nullptr;
  }
};

// Every entry of archive, each decoded (unless encrypted or of a method
// not decoded here), to the end or the first fault (or past faults, up to a
// bound).
Listing ReadAll(const std::string& archive, uint64_t sinkLimit = UINT64_MAX, bool pastFaults = false) {
  MemoryBytes bytes = BytesOf(archive);
  const std::unique_ptr<ArchiveReader> reader = OpenZip(bytes);
  auto& zip = dynamic_cast<ZipReader&>(*reader);
  Listing listing;
  for (int steps = 0; steps < 10000; ++steps) {
    Read r;
    listing.Last = reader->Next(&r.Item);
    listing.Problem = reader->Problem();
    if (listing.Last == ArchiveReader::Step::End) break;
    if (listing.Last == ArchiveReader::Step::Fault) {
      r.Problem = reader->Problem();
      r.Item.Name = "(fault)";
      listing.Entries.push_back(r);
      if (pastFaults) continue;
      break;
    }
    r.Method = zip.MethodNumber();
    if (!r.Item.Encrypted && DecodesZipMethod(r.Method)) {
      StringSink sink(sinkLimit);
      r.Status = reader->Extract(sink);
      r.Bytes = sink.Bytes;
      r.Problem = reader->Problem();
    }
    listing.Entries.push_back(r);
  }
  return listing;
}

// A ZIP of stored members written field by field, with what the tools do
// not write: any host and attributes, extra fields, odd offsets.
struct Member {
  Member(std::string name, std::string data) : Name(std::move(name)), Data(std::move(data)) {}
  std::string Name;
  std::string Data;
  uint16_t MadeBy = 0x031E;  // Unix, 3.0
  uint32_t External = 0100644u << 16;
  std::string Extra;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  int64_t LocalOffset = -1;  // where the record says its local header is, if not where it is
};
struct Body {
  std::string Bytes;  // local headers, data, central directory
  uint64_t DirectoryOffset = 0, DirectorySize = 0;
};
Body HandZipBody(const std::vector<Member>& members) {
  Body body;
  std::string directory;
  for (const Member& m : members) {
    const std::string common = Le(m.Flags, 2) + Le(m.Method, 2) + Le(0x6000, 2) + Le(0x2A21, 2) +
                               Le(Crc32Of(m.Data), 4) + Le(m.Data.size(), 4) + Le(m.Data.size(), 4) +
                               Le(m.Name.size(), 2) + Le(m.Extra.size(), 2);
    const uint64_t offset = m.LocalOffset >= 0 ? m.LocalOffset : body.Bytes.size();
    body.Bytes += "PK\3\4" + Le(20, 2) + common + m.Name + m.Extra + m.Data;
    directory += "PK\1\2" + Le(m.MadeBy, 2) + Le(20, 2) + common + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(m.External, 4) +
                 Le(offset, 4) + m.Name + m.Extra;
  }
  body.DirectoryOffset = body.Bytes.size();
  body.DirectorySize = directory.size();
  body.Bytes += directory;
  return body;
}
std::string EndRecord(uint64_t entries, uint64_t size, uint64_t offset, const std::string& comment = "") {
  return "PK\5\6" + Le(0, 4) + Le(entries, 2) + Le(entries, 2) + Le(size, 4) + Le(offset, 4) + Le(comment.size(), 2) +
         comment;
}
std::string HandZip(const std::vector<Member>& members) {
  const Body b = HandZipBody(members);
  return b.Bytes + EndRecord(members.size(), b.DirectorySize, b.DirectoryOffset);
}

std::string UnicodePath(const std::string& rawName, const std::string& utf8, uint32_t crcFlip = 0) {
  return Le(0x7075, 2) + Le(5 + utf8.size(), 2) + "\1" + Le(Crc32Of(rawName) ^ crcFlip, 4) + utf8;
}

// Lines of a program's output.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = s.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(s.substr(start, end - start));
  return lines;
}

// Tool-made archives, made once for the suite in a scratch folder.
class ZipReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::ScratchDir>();
    sources_ = {{"text.txt", test::Text(200 * 1024, 99)},
                {"noise.bin", Noise(60 * 1024, 3)},
                {"empty.txt", ""},
                {"dir/inner.txt", "inside a folder\r\n"},
                {"repeat.bin", [] {
                   // Repeats 40K apart: Deflate64 reaches them, deflate does not.
                   const std::string block = Noise(40000, 11);
                   return block + block + block + test::Text(50000, 99) + block;
                 }()}};
    std::filesystem::create_directory("dir");
    for (const auto& [name, data] : sources_) dir_->Write(name, data);
    std::filesystem::create_symlink("text.txt", "link");
    const auto make = [](std::vector<std::string> args) {
      EXPECT_EQ(RunTool(args), 0) << "making a fixture with " << args[0] << " " << args[args.size() - 1];
    };
    make({"zip", "-q", "-X", "-0", "stored.zip", "text.txt", "noise.bin", "empty.txt"});
    make({"zip", "-q", "-X", "-9", "-r", "deflated.zip", "text.txt", "noise.bin", "empty.txt", "dir"});
    make({"zip", "-q", "-X", "-fd", "descriptor.zip", "text.txt", "noise.bin"});
    make({"zip", "-q", "-X", "-fz", "zip64.zip", "text.txt", "noise.bin", "empty.txt"});
    make({"zip", "-q", "-X", "-y", "links.zip", "link", "text.txt"});
    make({"zip", "-q", "-X", "-P", "secret", "encrypted.zip", "text.txt"});
    make({"zip", "-q", "-X", "encrypted.zip", "empty.txt"});
    make({"7z", "a", "-tzip", "-mm=Deflate64", "-bso0", "-bsp0", "deflate64.zip", "text.txt", "repeat.bin"});
    for (const char* method : {"BZip2", "LZMA", "PPMd"})
      make({"7z", "a", "-tzip", std::string("-mm=") + method, "-bso0", "-bsp0", std::string(method) + ".zip",
            "text.txt"});
    // Self-extractors: a stub before the archive, its offsets adjusted by zip -A or not.
    const std::string withStub = "MZ" + Noise(5000, 5) + Archive("deflated.zip");
    dir_->Write("sfx-raw.exe", withStub);
    dir_->Write("sfx-adjusted.exe", withStub);
    make({"zip", "-q", "-A", "sfx-adjusted.exe"});
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static std::string Archive(const std::string& name) { return dir_->Read(name).value_or(""); }
  // What a tool prints, run on an archive.
  static std::string Output(const std::vector<std::string>& args, int* status = nullptr) {
    const test::ToolRun run = test::RunToolOutput(args);
    if (status) *status = run.Status;
    return run.Out;
  }

  static std::unique_ptr<test::ScratchDir> dir_;
  static std::map<std::string, std::string> sources_;
};
std::unique_ptr<test::ScratchDir> ZipReaderTest::dir_;
std::map<std::string, std::string> ZipReaderTest::sources_;

TEST_F(ZipReaderTest, ToolMadeArchivesReadToTheBytesUnzipAnd7zRead) {
  struct Case {
    const char* archive;
    const char* method;  // text.txt's
    std::vector<std::string> names;
  };
  const std::vector<std::string> deflated = {"text.txt", "noise.bin", "empty.txt", "dir/", "dir/inner.txt"};
  const Case cases[] = {
      {"stored.zip", "stored", {"text.txt", "noise.bin", "empty.txt"}},
      {"deflated.zip", "deflated", deflated},
      {"descriptor.zip", "deflated", {"text.txt", "noise.bin"}},
      {"zip64.zip", "deflated", {"text.txt", "noise.bin", "empty.txt"}},
      {"links.zip", "deflated", {"link", "text.txt"}},
      {"deflate64.zip", "Deflate64", {"text.txt", "repeat.bin"}},
      {"sfx-adjusted.exe", "deflated", deflated},
      {"sfx-raw.exe", "deflated", deflated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const Listing listing = ReadAll(Archive(c.archive));
    EXPECT_EQ(listing.Last, ArchiveReader::Step::End) << listing.Problem;
    std::vector<std::string> names = listing.Names();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    int status = 0;
    EXPECT_EQ(listing.Names(), Lines(Output({"unzip", "-Z1", c.archive}, &status)));
    for (const Read& r : listing.Entries) {
      const std::string name = r.Item.Name.value_or("");
      SCOPED_TRACE(name);
      if (name == "text.txt") {
        EXPECT_EQ(r.Item.Method, c.method);
      }
      if (!name.empty() && name.back() == '/') {
        EXPECT_EQ(r.Item.Kind, EntryKind::Folder);
        continue;
      }
      EXPECT_EQ(Named(r.Status), Named(Decoded::Ok)) << r.Problem;
      EXPECT_EQ(r.Item.Size, r.Bytes.size());
      const std::string unzipped = Output({"unzip", "-p", c.archive, name}, &status);
      EXPECT_LE(status, 1) << "unzip";  // 1: a warning, as of a stub not counted
      EXPECT_TRUE(r.Bytes == unzipped) << "unzip reads it otherwise";
      if (name == "link") {
        EXPECT_EQ(r.Item.Kind, EntryKind::Symlink);
        EXPECT_EQ(r.Bytes, "text.txt");
        continue;
      }
      EXPECT_EQ(r.Item.Kind, EntryKind::File);
      EXPECT_TRUE(r.Bytes == sources_[name]);
      EXPECT_TRUE(r.Bytes == Output({"7z", "x", "-so", c.archive, name}, &status)) << "7z reads it otherwise";
      EXPECT_EQ(status, 0) << "7z";
    }
  }
}

TEST_F(ZipReaderTest, TheFixturesAreWhatTheySayTheyAre) {
  const std::string descriptor = Archive("descriptor.zip");
  EXPECT_TRUE(GetLe(descriptor, 6, 2) & 0x0008) << "no data descriptor";
  const std::string zip64 = Archive("zip64.zip");
  EXPECT_NE(zip64.find("PK\6\6"), std::string::npos);
  EXPECT_NE(zip64.find("PK\6\7"), std::string::npos);
  // The raw stub's offsets are off: unzip warns (1) where it does not for the adjusted one.
  int status = -1;
  Output({"unzip", "-tq", "sfx-raw.exe"}, &status);
  EXPECT_EQ(status, 1);
  Output({"unzip", "-tq", "sfx-adjusted.exe"}, &status);
  EXPECT_EQ(status, 0);
  for (const Read& r : ReadAll(Archive("deflate64.zip")).Entries) EXPECT_EQ(r.Method, 9);
}

TEST_F(ZipReaderTest, EncryptedEntriesAreToldAndNotDecoded) {
  int status = -1;
  EXPECT_EQ(Output({"unzip", "-p", "-P", "secret", "encrypted.zip", "text.txt"}, &status), sources_["text.txt"]);
  const std::string archive = Archive("encrypted.zip");
  const Listing listing = ReadAll(archive);
  ASSERT_EQ(listing.Names(), (std::vector<std::string>{"text.txt", "empty.txt"}));
  EXPECT_TRUE(listing.Entries[0].Item.Encrypted);
  EXPECT_EQ(listing.Entries[0].Item.Method, "deflated");
  EXPECT_FALSE(listing.Entries[1].Item.Encrypted);
  EXPECT_EQ(Named(listing.Entries[1].Status), Named(Decoded::Ok));

  // Extract, if called all the same, refuses; so does strong encryption (flag bit 6).
  MemoryBytes bytes = BytesOf(archive);
  ZipReader reader(bytes);
  Entry e;
  ASSERT_EQ(reader.Next(&e), ArchiveReader::Step::Entry);
  StringSink sink;
  EXPECT_EQ(Named(reader.Extract(sink)), Named(Decoded::UnknownMethod));
  EXPECT_EQ(reader.Problem(), "the entry is encrypted");
  EXPECT_EQ(sink.Bytes, "");
  Member strong{"strong.bin", "x"};
  strong.Flags = 0x0040;
  EXPECT_TRUE(ReadAll(HandZip({strong})).Entries.at(0).Item.Encrypted);
}

TEST_F(ZipReaderTest, ModernMethodsAreNamedAndLeftToAnotherReader) {
  struct Case {
    const char* archive;
    int number;
    const char* name;
  };
  for (const Case& c : {Case{"BZip2.zip", 12, "bzip2"}, Case{"LZMA.zip", 14, "LZMA"}, Case{"PPMd.zip", 98, "PPMd"}}) {
    int status = -1;
    EXPECT_TRUE(Output({"7z", "x", "-so", c.archive}, &status) == sources_["text.txt"]) << c.archive;
    const std::string archive = Archive(c.archive);
    MemoryBytes bytes = BytesOf(archive);
    ZipReader reader(bytes);
    Entry e;
    ASSERT_EQ(reader.Next(&e), ArchiveReader::Step::Entry) << c.archive;
    EXPECT_EQ(e.Method, c.name);
    EXPECT_EQ(reader.MethodNumber(), c.number);
    EXPECT_FALSE(DecodesZipMethod(reader.MethodNumber()));
    StringSink sink;
    EXPECT_EQ(Named(reader.Extract(sink)), Named(Decoded::UnknownMethod)) << c.archive;
  }
}

TEST(ZipMethodNames, NameEveryMethodInWords) {
  const std::pair<int, const char*> names[] = {
      {0, "stored"},
      {1, "shrunk"},
      {2, "reduced (factor 1)"},
      {5, "reduced (factor 4)"},
      {6, "imploded"},
      {7, "method 7"},
      {8, "deflated"},
      {9, "Deflate64"},
      {10, "method 10"},
      {12, "bzip2"},
      {14, "LZMA"},
      {93, "Zstandard"},
      {95, "XZ"},
      {98, "PPMd"},
      {99, "method 99"},
      {65535, "method 65535"},
  };
  for (auto [number, name] : names) EXPECT_EQ(ZipMethodName(number), name);
  for (int m = 0; m < 100; ++m) EXPECT_EQ(DecodesZipMethod(m), m <= 6 || m == 8 || m == 9) << m;
}

TEST(ZipReaderKinds, FromUnixModesDosAttributesAndNames) {
  struct Case {
    std::string name;
    uint16_t madeBy;
    uint32_t external;
    EntryKind kind;
    char zipinfoType;  // the type zipinfo lists, where it lists one
  };
  const Case cases[] = {
      {"fifo", 0x031E, 0010644u << 16, EntryKind::Fifo, 'p'},
      {"chr", 0x031E, 0020644u << 16, EntryKind::Device, 'c'},
      {"blk", 0x031E, 0060644u << 16, EntryKind::Device, 'b'},
      {"sock", 0x031E, 0140644u << 16, EntryKind::Socket, 's'},
      {"lnk", 0x031E, 0120777u << 16, EntryKind::Symlink, 'l'},
      {"unixdir", 0x031E, 0040755u << 16 | 0x10, EntryKind::Folder, 'd'},
      {"plain", 0x031E, 0100644u << 16, EntryKind::File, '-'},
      {"dosdir", 0x0014, 0x10, EntryKind::Folder, 'd'},
      {"ntfsdir", 0x0B14, 0x10, EntryKind::Folder, 'd'},  // NTFS as Info-ZIP numbers it
      {"pkntfsdir", 0x0A14, 0x10, EntryKind::Folder, 0},  // and as PKWARE does
      {"vfatdir", 0x0E14, 0x10, EntryKind::Folder, 'd'},
      {"dosfile", 0x0014, 0x20, EntryKind::File, '-'},
      {"slash/", 0x0014, 0, EntryKind::Folder, 0},
      {"DOS\\BACK\\", 0x0014, 0, EntryKind::Folder, 0},
      // A Unix mode that says it is a file wins over the DOS bit.
      {"unixfile", 0x031E, 0100644u << 16 | 0x10, EntryKind::File, '-'},
  };
  std::vector<Member> members;
  for (const Case& c : cases) {
    Member m{c.name, ""};
    m.MadeBy = c.madeBy;
    m.External = c.external;
    members.push_back(m);
  }
  test::ScratchDir dir;
  dir.Write("kinds.zip", HandZip(members));
  const test::ToolRun zipinfo = test::RunToolOutput({"zipinfo", "kinds.zip"});
  ASSERT_EQ(zipinfo.Status, 0);
  const std::vector<std::string> listing = Lines(zipinfo.Out);
  ASSERT_GE(listing.size(), std::size(cases) + 2);
  const Listing read = ReadAll(dir.Read("kinds.zip").value_or(""));
  ASSERT_EQ(read.Entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(read.Entries[i].Item.Kind, cases[i].kind) << cases[i].name;
    if (cases[i].zipinfoType) {
      EXPECT_EQ(listing[i + 2][0], cases[i].zipinfoType) << "zipinfo: " << listing[i + 2];
    }
  }
}

TEST(ZipReaderNames, AUnicodePathIsUsedWhileItsCrcMatchesTheName) {
  const std::string utf8 = "\xc3\xa9t\xc3\xa9.txt";  // "été.txt"
  Member matching{"\x82t\x82.txt", "a"};             // the same in code page 850
  matching.Extra = UnicodePath(matching.Name, utf8);
  Member stale{"\x82t\x82.txt", "b"};
  stale.Extra = UnicodePath(stale.Name, utf8, 1);
  Member version2{"v2.txt", "c"};
  version2.Extra = UnicodePath(version2.Name, utf8);
  version2.Extra[4] = 2;
  // A field that runs past the extra field's end is not read.
  Member cut{"cut.txt", "d"};
  cut.Extra = UnicodePath(cut.Name, utf8).substr(0, 9);
  test::ScratchDir dir;
  dir.Write("names.zip", HandZip({matching, stale, version2, cut}));
  const test::ToolRun unzip = test::RunToolOutput({"unzip", "-Z1", "names.zip"});
  ASSERT_EQ(unzip.Status, 0);
  const std::vector<std::string> unzipNames = Lines(unzip.Out);
  const Listing read = ReadAll(dir.Read("names.zip").value_or(""));
  EXPECT_EQ(read.Names(), (std::vector<std::string>{utf8, stale.Name, "v2.txt", "cut.txt"}));
  ASSERT_EQ(unzipNames.size(), 4u);
  EXPECT_EQ(unzipNames[0], utf8) << "unzip";
  EXPECT_EQ(unzipNames[2], "v2.txt") << "unzip";
  for (const Read& r : read.Entries) EXPECT_EQ(Named(r.Status), Named(Decoded::Ok)) << r.Problem;
}

TEST_F(ZipReaderTest, DamageIsFoundWhere7zFindsIt) {
  const std::string good = Archive("deflated.zip");
  const size_t directory = good.find("PK\1\2");  // text.txt's record
  const size_t end = good.rfind("PK\5\6");
  ASSERT_NE(directory, std::string::npos);
  ASSERT_EQ(ReadAll(good).Entries.at(0).Item.Name, "text.txt");
  struct Case {
    const char* what;
    std::string archive;
    Decoded textStatus;  // text.txt's
  };
  std::vector<Case> cases;
  const auto mutate = [&](const char* what, size_t at, uint64_t value, int n, Decoded d) {
    std::string s = good;
    SetLe(s, at, value, n);
    cases.push_back({what, s, d});
  };
  mutate("a CRC off by one bit", directory + 16, GetLe(good, directory + 16, 4) ^ 1, 4, Decoded::BadCheck);
  mutate("a size one more", directory + 24, GetLe(good, directory + 24, 4) + 1, 4, Decoded::BadSize);
  mutate("a size one less", directory + 24, GetLe(good, directory + 24, 4) - 1, 4, Decoded::BadSize);
  mutate("a packed size halved", directory + 20, GetLe(good, directory + 20, 4) / 2, 4, Decoded::Truncated);
  test::ScratchDir dir;
  for (const Case& c : cases) {
    const Listing read = ReadAll(c.archive);
    ASSERT_FALSE(read.Entries.empty()) << c.what;
    EXPECT_EQ(Named(read.Entries[0].Status), Named(c.textStatus)) << c.what;
    EXPECT_FALSE(read.Entries[0].Problem.empty()) << c.what;
    EXPECT_EQ(read.Last, ArchiveReader::Step::End) << c.what;
    // The others are still whole.
    for (size_t i = 1; i < read.Entries.size(); ++i)
      EXPECT_EQ(Named(read.Entries[i].Status), Named(Decoded::Ok)) << c.what << " " << i;
    dir.Write("damaged.zip", c.archive);
    EXPECT_NE(RunTool({"7z", "t", "damaged.zip"}), 0) << "7z finds no fault: " << c.what;
  }
  dir.Write("good.zip", good);
  EXPECT_EQ(RunTool({"7z", "t", "good.zip"}), 0);

  // A broken local header: that entry is a fault, the next ones read.
  std::string local = good;
  local[3] = 5;
  Listing read = ReadAll(local, UINT64_MAX, true);
  ASSERT_EQ(read.Entries.size(), 5u);
  EXPECT_EQ(read.Entries[0].Problem, "a local header is damaged");
  EXPECT_EQ(read.Entries[1].Item.Name, "noise.bin");
  EXPECT_EQ(Named(read.Entries[1].Status), Named(Decoded::Ok));
  dir.Write("damaged.zip", local);
  EXPECT_NE(RunTool({"7z", "t", "damaged.zip"}), 0) << "7z finds no fault in a local header";

  // Cut before its end record, or with the record pointing nowhere.
  read = ReadAll(good.substr(0, end));
  EXPECT_EQ(read.Last, ArchiveReader::Step::Fault);
  EXPECT_EQ(read.Problem, "no end of central directory");
  std::string nowhere = good;
  SetLe(nowhere, end + 12, GetLe(good, end + 12, 4) + 7, 4);
  SetLe(nowhere, end + 16, GetLe(good, end + 16, 4) + 3, 4);
  read = ReadAll(nowhere);
  EXPECT_EQ(read.Last, ArchiveReader::Step::Fault);
  EXPECT_EQ(read.Problem, "no central directory where the end record says");
  EXPECT_EQ(read.Entries.size(), 1u);
}

TEST(ZipReaderBounds, ForgedCountsAndOverlapsEndOnTheirOwn) {
  // A count far beyond the records (the end record's, then ZIP64's):
  // the entries there are read, then the next record is a fault.
  const std::vector<Member> members = {{"a.txt", "aaa"}, {"b.txt", "bb"}};
  const Body body = HandZipBody(members);
  std::string archive = body.Bytes + EndRecord(65535, body.DirectorySize, body.DirectoryOffset);
  Listing read = ReadAll(archive);
  EXPECT_EQ(read.Names(), (std::vector<std::string>{"a.txt", "b.txt", "(fault)"}));
  EXPECT_EQ(read.Problem, "the central directory is damaged");

  const uint64_t recordAt = body.Bytes.size();
  const std::string zip64Record = "PK\6\6" + Le(44, 8) + Le(0x031E, 2) + Le(45, 2) + Le(0, 8) + Le(1ull << 62, 8) +
                                  Le(1ull << 62, 8) + Le(body.DirectorySize, 8) + Le(body.DirectoryOffset, 8);
  const std::string locator = "PK\6\7" + Le(0, 4) + Le(recordAt, 8) + Le(1, 4);
  archive = body.Bytes + zip64Record + locator + EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  read = ReadAll(archive);
  EXPECT_EQ(read.Names(), (std::vector<std::string>{"a.txt", "b.txt", "(fault)"}));
  // A locator pointing nowhere, with no record right before it.
  archive =
      body.Bytes + "PK\6\7" + Le(0, 4) + Le(5, 8) + Le(1, 4) + EndRecord(2, body.DirectorySize, body.DirectoryOffset);
  read = ReadAll(archive);
  EXPECT_EQ(read.Problem, "the ZIP64 end of central directory is damaged");

  // Three records of one local header: three entries, each read once.
  std::vector<Member> same(3, Member{"same.txt", "one local header"});
  same[1].LocalOffset = same[2].LocalOffset = 0;
  read = ReadAll(HandZip(same));
  ASSERT_EQ(read.Entries.size(), 3u);
  for (const Read& r : read.Entries) EXPECT_EQ(r.Bytes, "one local header");
}

TEST(ZipReaderBounds, ManyEntriesAndTheLongestNames) {
  // Enough records to pass through the directory cache many times, with
  // names of every length to 300, and one name of 65535 bytes with an extra
  // field of 65535 bytes.
  std::vector<Member> members;
  for (int i = 0; i < 3000; ++i) {
    std::string name = std::to_string(i);
    name.append(1 + i % 300, 'x');
    members.push_back({name, std::to_string(i)});
  }
  Member longest{std::string(65535, 'L'), "long"};
  longest.Extra = Le(0xCAFE, 2) + Le(65531, 2) + std::string(65531, 'E');
  members.insert(members.begin() + 1500, longest);
  test::ScratchDir dir;
  const std::string archive = HandZip(members);
  dir.Write("many.zip", archive);
  members.erase(members.begin() + 1500);
  dir.Write("many-short.zip", HandZip(members));
  const test::ToolRun unzip = test::RunToolOutput({"unzip", "-Z1", "many-short.zip"});
  ASSERT_EQ(unzip.Status, 0);
  const std::vector<std::string> unzipNames = Lines(unzip.Out);

  const Listing read = ReadAll(archive);
  ASSERT_EQ(read.Entries.size(), 3001u);
  EXPECT_EQ(read.Entries[1500].Item.Name, longest.Name);
  EXPECT_EQ(read.Entries[1500].Bytes, "long");
  std::vector<std::string> names = read.Names();
  names.erase(names.begin() + 1500);
  EXPECT_TRUE(names == unzipNames) << "unzip lists other names";
  for (const Read& r : read.Entries) ASSERT_EQ(Named(r.Status), Named(Decoded::Ok)) << r.Problem;
}

TEST_F(ZipReaderTest, LooksLikeZipFindsAnEndRecord) {
  const std::string empty = EndRecord(0, 0, 0);
  // A comment holding an end record of its own, and bytes appended after an archive.
  const Body small = HandZipBody({{"a", "b"}});
  const std::string commented =
      small.Bytes + EndRecord(1, small.DirectorySize, small.DirectoryOffset, "a" + EndRecord(9, 1, 2) + " inside");
  const std::string appended = small.Bytes + EndRecord(1, small.DirectorySize, small.DirectoryOffset) + "appended";
  const struct Case {
    const char* what;
    std::string bytes;
    bool zip;
  } cases[] = {
      {"deflated.zip", Archive("deflated.zip"), true},
      {"zip64.zip", Archive("zip64.zip"), true},
      {"a raw self-extractor", Archive("sfx-raw.exe"), true},
      {"an empty archive", empty, true},
      {"an archive with a comment", commented, true},
      {"an archive with bytes after it", appended, true},
      {"nothing", "", false},
      {"text", "hello, reader", false},
      {"an end record cut short", empty.substr(0, 21), false},
      {"an end record far before the end", empty + std::string(70000, ' '), false},
      {"a text file", Archive("text.txt"), false},
  };
  for (const Case& c : cases) {
    MemoryBytes bytes = BytesOf(c.bytes);
    EXPECT_EQ(LooksLikeZip(bytes), c.zip) << c.what;
  }
  for (const std::string& archive : {commented, appended}) {
    const Listing read = ReadAll(archive);
    EXPECT_EQ(read.Names(), std::vector<std::string>{"a"});
    EXPECT_EQ(read.Last, ArchiveReader::Step::End) << read.Problem;
  }
  // 7z reads it so too (unzip takes the comment's record for the archive's).
  dir_->Write("commented.zip", commented);
  EXPECT_EQ(Output({"7z", "x", "-so", "commented.zip", "a"}), "b");
  const Listing read = ReadAll(empty);
  EXPECT_TRUE(read.Entries.empty());
  EXPECT_EQ(read.Last, ArchiveReader::Step::End);
}

TEST_F(ZipReaderTest, ASinkThatRefusesStopsTheEntry) {
  const Listing read = ReadAll(Archive("deflated.zip"), 1000);
  ASSERT_FALSE(read.Entries.empty());
  EXPECT_EQ(Named(read.Entries[0].Status), Named(Decoded::Stopped));
  EXPECT_LE(read.Entries[0].Bytes.size(), 1000u);
}

// Shrink and implode beside deflate in one archive, packed by the test
// packers and gzip, unzipped by unzip to their bytes, then read here.
TEST(ZipReaderMethods, AMixedArchiveReadsWhole) {
  const std::string text = test::Text(30000, 99);
  std::vector<test::ZipEntry> entries = {
      test::PackEntry("SHRUNK.TXT", text, 1),
      test::PackEntry("IMPLODED.TXT", text, 6, test::ImplodeBigWindow | test::ImplodeLiteralTree),
      test::PackEntry("IMPLODE4.TXT", text.substr(0, 5000), 6),
      test::PackEntry("STORED.TXT", "as it is", 0),
  };
  test::ScratchDir dir;
  dir.Write("in", text);
  ASSERT_EQ(RunTool({"gzip", "-n", "-9", "in"}), 0);
  const std::string gz = dir.Read("in.gz").value_or("");
  ASSERT_GT(gz.size(), 18u);
  test::ZipEntry deflated{"DEFLATED.TXT",    8, 0, gz.substr(10, gz.size() - 18), static_cast<uint32_t>(text.size()),
                          test::ZipCrc(text)};
  entries.insert(entries.begin() + 2, deflated);
  const std::string archive = test::ZipArchive(entries);
  dir.Write("mixed.zip", archive);
  const std::map<std::string, std::string> expected = {{"SHRUNK.TXT", text},
                                                       {"IMPLODED.TXT", text},
                                                       {"DEFLATED.TXT", text},
                                                       {"IMPLODE4.TXT", text.substr(0, 5000)},
                                                       {"STORED.TXT", "as it is"}};
  for (const auto& [name, bytes] : expected) {
    const test::ToolRun unzip = test::RunToolOutput({"unzip", "-p", "mixed.zip", name});
    EXPECT_EQ(unzip.Status, 0) << name;
    EXPECT_TRUE(unzip.Out == bytes) << "unzip reads " << name << " otherwise";
  }
  const Listing read = ReadAll(archive);
  EXPECT_EQ(read.Last, ArchiveReader::Step::End);
  ASSERT_EQ(read.Entries.size(), expected.size());
  const std::map<std::string, std::string> methods = {{"SHRUNK.TXT", "shrunk"},
                                                      {"IMPLODED.TXT", "imploded"},
                                                      {"DEFLATED.TXT", "deflated"},
                                                      {"IMPLODE4.TXT", "imploded"},
                                                      {"STORED.TXT", "stored"}};
  for (const Read& r : read.Entries) {
    const std::string name = r.Item.Name.value_or("");
    EXPECT_EQ(Named(r.Status), Named(Decoded::Ok)) << name << ": " << r.Problem;
    EXPECT_TRUE(r.Bytes == expected.at(name)) << name;
    EXPECT_EQ(r.Item.Method, methods.at(name));
  }
}

}  // namespace
}  // namespace qx::archives
