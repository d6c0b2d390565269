// Hostile and broken packs: whatever they hold, nothing lands outside the
// destination, only files and folders are made, the limits hold, and a pack
// that fails leaves the destination empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "messages/escape.h"
#include "support/run_tool.h"
#include "unpack_fixture.h"

namespace qx {
namespace {

using test::PackFormat;
using test::PackMember;
using unpack::SkipReason;
using unpack::Status;

using HostilePackTest = test::UnpackFixture;

const PackMember MainPage = {"MAIN.KVR", "the issue"};

TEST_F(HostilePackTest, EntriesThatWouldLandOutsideOrAreNotFilesAreSkippedAndCounted) {
  struct Case {
    const char* what;
    PackFormat format;
    PackMember hostile;
    SkipReason reason;
  };
  const Case cases[] = {
      {"../ entry", PackFormat::Zip, {"../ESCAPED.KVR", "x"}, SkipReason::DotDot},
      {"..\\ entry", PackFormat::Zip, {"..\\ESCAPED.KVR", "x"}, SkipReason::DotDot},
      {"deep .. entry", PackFormat::Zip, {"NEWS/../../ESCAPED.KVR", "x"}, SkipReason::DotDot},
      {"absolute entry", PackFormat::Zip, {"/tmp/ESCAPED.KVR", "x"}, SkipReason::Absolute},
      {"absolute DOS entry", PackFormat::Zip, {"\\ESCAPED.KVR", "x"}, SkipReason::Absolute},
      {"drive entry", PackFormat::Zip, {"C:\\ESCAPED.KVR", "x"}, SkipReason::Drive},
      {"drive-relative entry", PackFormat::Zip, {"C:ESCAPED.KVR", "x"}, SkipReason::Drive},
      {"symbolic link", PackFormat::Zip, {"LINK", "", 0120000, "/etc"}, SkipReason::Symlink},
      {"symbolic link in tar", PackFormat::Tar, {"LINK", "", 0120000, "../.."}, SkipReason::Symlink},
      {"hard link", PackFormat::Tar, {"HARD", "", 0100000, "/etc/passwd"}, SkipReason::HardLink},
      {"character device", PackFormat::Tar, {"TTY", "", 020000}, SkipReason::Device},
      {"block device", PackFormat::Tar, {"DISK", "", 060000}, SkipReason::Device},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unpack::Result r = Unpack(test::WritePack(c.format, {MainPage, c.hostile}));
    ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
    EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", "the issue"}}));
    EXPECT_EQ(r.Skips.Of(c.reason), 1u);
    EXPECT_EQ(r.Skips.Total(), 1u);
    ExpectContained();
    ASSERT_TRUE(unpack::RemoveContents(destFd));
  }
}

TEST_F(HostilePackTest, AFifoNamedLikeTheIssueIsNotMade) {
  // A FIFO as main.kvr would hang the viewer at its first read.
  const unpack::Result r =
      Unpack(test::WritePack(PackFormat::Tar, {{"MAIN.KVR", "", 010000}, {"CONTROL.KVR", "Issue\r\n"}}));
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"CONTROL.KVR", "Issue\r\n"}}));
  EXPECT_EQ(r.Skips.Of(SkipReason::Fifo), 1u);
  ExpectContained();
}

TEST_F(HostilePackTest, ZipEntriesOfUnixKindsOtherThanFilesAndFoldersAreNotMade) {
  const uint16_t unix = 0x0314;
  const unpack::Result r = Unpack(test::HandZip({{"MAIN.KVR", "the issue"},
                                                 {"LINK", "/etc/passwd", 0, unix, (0120777u) << 16},
                                                 {"SOCKET", "", 0, unix, (0140777u) << 16},
                                                 {"TTY", "", 0, unix, (020666u) << 16},
                                                 {"FIFO", "", 0, unix, (010666u) << 16}}));
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", "the issue"}}));
  EXPECT_EQ(r.Skips.Of(SkipReason::Fifo), 1u);
  EXPECT_EQ(r.Skips.Of(SkipReason::Symlink), 1u);
  EXPECT_EQ(r.Skips.Of(SkipReason::Socket), 1u);
  EXPECT_EQ(r.Skips.Of(SkipReason::Device), 1u);
  ExpectContained();
}

TEST_F(HostilePackTest, TheFirstOfTwoEntriesOfANameWins) {
  const unpack::Result r = Unpack(test::WritePack(PackFormat::Zip, {{"MAIN.KVR", "first"},
                                                                    {"MAIN.KVR", "second"},
                                                                    {"./MAIN.KVR", "third"},
                                                                    {"NEWS/A.KVR", "a"},
                                                                    {"NEWS\\A.KVR", "again"},
                                                                    {"NEWS", "a file where a folder is"}}));
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", "first"}, {"NEWS", "/"}, {"NEWS/A.KVR", "a"}}));
  EXPECT_EQ(r.Skips.Of(SkipReason::Repeated), 4u);
  ExpectContained();
}

TEST_F(HostilePackTest, AnEntryUnderAFileIsSkipped) {
  const unpack::Result r = Unpack(test::WritePack(PackFormat::Zip, {{"MAIN.KVR", "the issue"},
                                                                    {"MAIN.KVR/X.KVR", "under"},
                                                                    {"MAIN.KVR\\DEEP\\X.KVR", "deeper"},
                                                                    {"MAIN.KVR/", "", 040000}}));
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", "the issue"}}));
  EXPECT_EQ(r.Skips.Of(SkipReason::UnderFile), 2u);
  EXPECT_EQ(r.Skips.Of(SkipReason::Repeated), 1u);  // the folder entry of the file's name
  ExpectContained();
}

TEST_F(HostilePackTest, EncryptedEntriesAreSkipped) {
  const unpack::Result r =
      Unpack(test::WritePack(PackFormat::Zip, {MainPage, {"SECRET.KVR", "hidden"}}, "zip:encryption=zipcrypt"));
  ASSERT_EQ(r.St, Status::NoIssue) << r.Message;  // every entry is encrypted, MAIN.KVR too
  EXPECT_EQ(r.Message, "qx: no issue found in pack: all its 2 entries are encrypted, and QX reads no encrypted entry");
  EXPECT_EQ(r.Skips.Of(SkipReason::Encrypted), 2u);
  ExpectEmpty();
  const unpack::Result some = Unpack(test::HandZip({{"MAIN.KVR", "the issue"}, {"SECRET.KVR", "x", 0x0001}}));
  ASSERT_EQ(some.St, Status::Unpacked) << some.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", "the issue"}}));
  EXPECT_EQ(some.Skips.Of(SkipReason::Encrypted), 1u);
}

TEST_F(HostilePackTest, DataBeyondTheSizeLimitStopsTheUnpackAndRemovesAll) {
  // Compresses to a few kilobytes: only the bytes written count.
  const std::string zeros(3 << 20, '\0');
  const unpack::Limits limits{1 << 20, 100};
  struct Case {
    const char* what;
    std::string pack;
  };
  const Case cases[] = {
      {"one large entry", test::WritePack(PackFormat::Zip, {MainPage, {"BOMB.KVR", zeros}})},
      {"many entries", test::WritePack(PackFormat::TarGz, {MainPage,
                                                           {"A.KVR", zeros.substr(0, 400000)},
                                                           {"B.KVR", zeros.substr(0, 400000)},
                                                           {"C.KVR", zeros.substr(0, 400000)}})},
      {"one large 7-Zip entry", test::WritePack(PackFormat::SevenZip, {MainPage, {"BOMB.KVR", zeros}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.pack.size(), 64u * 1024);
    const unpack::Result r = Unpack(c.pack, limits, "bomb.zip");
    EXPECT_EQ(r.St, Status::TooLarge);
    EXPECT_EQ(r.Message, "qx: bomb.zip: unpacks to more than 1 MiB, the most QX unpacks");
    EXPECT_LE(r.Bytes, limits.MaxBytes);
    ExpectEmpty();
    ExpectContained();
    unpack::RemoveContents(destFd);
  }
}

// What an entry is skipped for does not spare its data where the library
// decodes it to reach the next entry all the same (the rest of a solid
// block, the stream of a compressed tar): it counts against the same
// limits. A ZIP's reader goes straight to the next entry: nothing decoded.
TEST_F(HostilePackTest, ASkippedEntrysDataCountsAgainstTheLimits) {
  const std::string zeros(3 << 20, '\0');
  struct Case {
    const char* what;
    std::string pack;
    unpack::Limits limits;
    Status status;
    const char* message;
  };
  unpack::Limits bytes;
  bytes.MaxBytes = 1 << 20;
  unpack::Limits heap;
  heap.MaxHeap = 1 << 20;
  const Case cases[] = {
      {"a .. name in a 7-Zip solid block", test::WritePack(PackFormat::SevenZip, {{"../BOMB.KVR", zeros}, MainPage}),
       bytes, Status::TooLarge, "qx: pack: unpacks to more than 1 MiB, the most QX unpacks"},
      {"a .. name in a compressed tar", test::WritePack(PackFormat::TarGz, {{"../BOMB.KVR", zeros}, MainPage}), bytes,
       Status::TooLarge, "qx: pack: unpacks to more than 1 MiB, the most QX unpacks"},
      {"a repeated name", test::WritePack(PackFormat::TarGz, {MainPage, {"MAIN.KVR", zeros}}), bytes, Status::TooLarge,
       "qx: pack: unpacks to more than 1 MiB, the most QX unpacks"},
      // The writer's LZMA dictionary is larger than this bound.
      {"a 7-Zip solid block", test::WritePack(PackFormat::SevenZip, {{"../BOMB.KVR", zeros}, MainPage}), heap,
       Status::TooMuchMemory, "qx: pack: needs more than 1 MiB of memory to unpack, the most QX takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unpack::Result r = Unpack(c.pack, c.limits);
    EXPECT_EQ(r.St, c.status) << r.Message;
    EXPECT_EQ(r.Message, c.message);
    EXPECT_LE(r.Bytes, c.limits.MaxBytes);
    ExpectEmpty();
    ExpectContained();
    unpack::RemoveContents(destFd);
  }
  const unpack::Result zip = Unpack(test::WritePack(PackFormat::Zip, {{"../BOMB.KVR", zeros}, MainPage}), bytes);
  EXPECT_EQ(zip.St, Status::Unpacked) << zip.Message;
  EXPECT_EQ(zip.Bytes, MainPage.Data.size());
}

// Folders count as entries do, those a long name makes on its way included.
TEST_F(HostilePackTest, MoreFoldersThanTheLimitStopTheUnpackAndRemoveAll) {
  std::string deep;
  for (int i = 0; i < 1001; ++i) deep += "d/";
  const std::string pack = test::WritePack(PackFormat::TarGz, {MainPage, {deep + "X.KVR", "x"}});
  ASSERT_LT(pack.size(), 4096u);
  const unpack::Result r = Unpack(pack, {}, "deep.tgz");
  EXPECT_EQ(r.St, Status::TooManyFolders) << r.Message;
  EXPECT_EQ(r.Message, "qx: deep.tgz: makes more than 1000 folders, the most QX unpacks");
  ExpectEmpty();

  std::vector<PackMember> wide = {MainPage};
  for (int i = 0; i < 1000; ++i) wide.push_back({"F" + std::to_string(i) + "/", "", 040000});
  ASSERT_EQ(Unpack(test::WritePack(PackFormat::Tar, wide)).St, Status::Unpacked);
  ASSERT_TRUE(unpack::RemoveContents(destFd));
  wide.push_back({"ONE/MORE.KVR", "x"});
  EXPECT_EQ(Unpack(test::WritePack(PackFormat::Tar, wide)).St, Status::TooManyFolders);
  ExpectEmpty();
}

TEST_F(HostilePackTest, ASizeDeclaredLargerThanTheDataIsADamagedEntry) {
  // A tar header declares 10 GB; the archive ends after a few bytes of it.
  std::string tar = test::WritePack(PackFormat::Tar, {MainPage, {"HUGE.KVR", std::string(512, 'x')}});
  const size_t header = tar.find("HUGE.KVR");
  ASSERT_NE(header, std::string::npos);
  const std::string size = "112402762000";  // 10 GB in octal, in the size field at 124
  tar.replace(header + 124, size.size(), size);
  unsigned sum = 0;  // the header's checksum, its own field read as spaces
  tar.replace(header + 148, 8, "        ");
  for (size_t i = header; i < header + 512; ++i) sum += static_cast<unsigned char>(tar[i]);
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  tar.replace(header + 148, 7, std::string(field, 6) + '\0');
  const unpack::Result r = Unpack(tar.substr(0, header + 512 + 1024), {}, "huge.tar");
  EXPECT_EQ(r.St, Status::BadEntry) << r.Message;
  EXPECT_EQ(r.Message.rfind("qx: huge.tar: cannot read the entry HUGE.KVR: ", 0), 0u) << r.Message;
  ExpectEmpty();
}

TEST_F(HostilePackTest, MoreEntriesThanTheLimitStopTheUnpackAndRemoveAll) {
  std::vector<PackMember> many = {MainPage};
  for (int i = 0; i < 100000; ++i) many.push_back({"E/" + std::to_string(i), ""});
  const unpack::Result r = Unpack(test::WritePack(PackFormat::Zip, many), {1 << 20, 1000}, "many.zip");
  EXPECT_EQ(r.St, Status::TooManyEntries);
  EXPECT_EQ(r.Message, "qx: many.zip: holds more than 1000 entries, the most QX unpacks");
  EXPECT_EQ(r.Entries, 1001u);
  ExpectEmpty();
  ExpectContained();
}

TEST_F(HostilePackTest, TheRealLimitsHoldAndAPackJustWithinThemUnpacks) {
  std::vector<PackMember> most = {MainPage};
  for (int i = 1; i < 10000; ++i) most.push_back({"E\\" + std::to_string(i), ""});
  const std::string within = test::WritePack(PackFormat::Zip, most);
  const unpack::Result ok = Unpack(within);
  ASSERT_EQ(ok.St, Status::Unpacked) << ok.Message;
  EXPECT_EQ(ok.Entries, 10000u);
  ASSERT_TRUE(unpack::RemoveContents(destFd));

  most.push_back({"E\\10000", ""});
  const unpack::Result over = Unpack(test::WritePack(PackFormat::Zip, most), {}, "many.zip");
  EXPECT_EQ(over.Message, "qx: many.zip: holds more than 10000 entries, the most QX unpacks");
  ExpectEmpty();

  const std::string mib(1 << 20, 'x');
  std::vector<PackMember> large = {MainPage};
  for (int i = 0; i < 257; ++i) large.push_back({std::to_string(i), mib});
  const unpack::Result big =
      Unpack(test::WritePack(PackFormat::TarGz, large, "gzip:compression-level=1"), {}, "big.tgz");
  EXPECT_EQ(big.St, Status::TooLarge);
  EXPECT_EQ(big.Message, "qx: big.tgz: unpacks to more than 256 MiB, the most QX unpacks");
  // Stopped before the block of data that would pass the limit.
  EXPECT_LE(big.Bytes, uint64_t{256} << 20);
  EXPECT_GT(big.Bytes, (uint64_t{256} << 20) - 64 * 1024);
  ExpectEmpty();
}

// The library's words for a ZIP of its methods whose size lies end in a
// line end of their own; the message is still one line.
TEST_F(HostilePackTest, ALibrarysWordsEndingInALineEndMakeOneLine) {
  scratch.Write("MAIN.KVR", "the issue");
  scratch.Write("BIG.KVR", std::string(5000, 'x'));
  ASSERT_EQ(test::RunTool({"zip", "-q", "-Z", "bzip2", "b.zip", "MAIN.KVR", "BIG.KVR"}), 0);
  std::ifstream in("b.zip", std::ios::binary);
  std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size BIG.KVR declares (5000), in its local and its central header: one more.
  size_t at = 0;
  int patched = 0;
  while ((at = zip.find(std::string("\x88\x13\0\0", 4), at)) != std::string::npos) {
    zip[at] = '\x89';
    ++patched;
    ++at;
  }
  ASSERT_EQ(patched, 2);
  const unpack::Result r = Unpack(zip, {}, "b.zip");
  EXPECT_EQ(r.St, Status::BadEntry);
  EXPECT_EQ(r.Message.find("\\x0a"), std::string::npos) << r.Message;
  EXPECT_EQ(r.Message.find('\n'), std::string::npos) << r.Message;
  EXPECT_NE(r.Message.find("wrong size"), std::string::npos) << r.Message;
  ExpectEmpty();
}

TEST_F(HostilePackTest, AnEntryNameThatSendsControlSequencesIsEscapedInMessages) {
  // Cut inside the entry's data: the message names the entry.
  const std::string evil =
      "\x1b]0;owned\x07\x1b[2J\x9b"
      "31m.KVR";
  const std::string zip = test::WritePack(PackFormat::Zip, {MainPage, {evil, test::Noise(5000)}});
  const size_t cut = zip.find(evil) + evil.size() + 200;
  const unpack::Result r = Unpack(zip.substr(0, cut), {}, "evil\x1b[5m.zip");
  EXPECT_EQ(r.St, Status::BadEntry) << r.Message;
  EXPECT_EQ(r.Message.rfind("qx: evil\\x1b[5m.zip: cannot read the entry \\x1b]0;owned\\x07\\x1b[2J\\x9b31m.KVR: ", 0),
            0u)
      << r.Message;
  for (const char c : r.Message) EXPECT_FALSE(static_cast<unsigned char>(c) < 32 || c == 127);
  ExpectEmpty();
}

TEST_F(HostilePackTest, ADamagedOrTruncatedArchiveLeavesNothing) {
  std::vector<PackMember> issue = {MainPage, {"CONTROL.KVR", "Issue\r\n"}, {"ARTICLE.KVR", test::Noise(20000)}};
  const std::string zip = test::WritePack(PackFormat::Zip, issue);
  const std::string sevenZip = test::WritePack(PackFormat::SevenZip, issue);
  const std::string tgz = test::WritePack(PackFormat::TarGz, issue);
  std::string flipped = zip;
  flipped[zip.find("ARTICLE.KVR") + 40] ^= 0x55;  // in the compressed data: a CRC error, or a bad stream
  struct Case {
    const char* what;
    std::string pack;
  };
  const Case cases[] = {
      {"ZIP cut short", zip.substr(0, zip.size() * 3 / 5)},
      {"ZIP cut in a header", zip.substr(0, zip.find("ARTICLE.KVR") + 4)},
      {"ZIP with a changed byte", flipped},
      {"7-Zip cut short", sevenZip.substr(0, sevenZip.size() - 20)},
      {"tar.gz cut short", tgz.substr(0, tgz.size() / 2)},
      {"LZH cut short", test::LzhArchive({MainPage, {"ARTICLE.KVR", test::Noise(20000)}}).substr(0, 5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unpack::Result r = Unpack(c.pack, {}, "cut.zip");
    EXPECT_EQ(r.St, Status::BadEntry) << r.Message;
    EXPECT_EQ(r.Message.rfind("qx: cut.zip: cannot read ", 0), 0u) << r.Message;
    ExpectEmpty();
    ExpectContained();
    unpack::RemoveContents(destFd);
  }
}

TEST_F(HostilePackTest, PacksThatHoldNoIssue) {
  struct Case {
    const char* what;
    std::string pack;
  };
  const Case cases[] = {
      {"an empty ZIP", test::WritePack(PackFormat::Zip, {})},
      {"an empty tar", test::WritePack(PackFormat::Tar, {})},
      {"two folders at the top", test::WritePack(PackFormat::Zip, {{"A/MAIN.KVR", "a"}, {"B/MAIN.KVR", "b"}})},
      {"a folder without the issue", test::WritePack(PackFormat::Zip, {{"A/README", "a"}, {"FILE_ID.DIZ", "b"}})},
      {"only links", test::WritePack(PackFormat::Zip, {{"MAIN.KVR", "", 0120000, "/etc/passwd"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unpack::Result r = Unpack(c.pack, {}, "none.zip");
    EXPECT_EQ(r.St, Status::NoIssue);
    EXPECT_EQ(r.Message, "qx: no issue found in none.zip");
    ExpectEmpty();
    ExpectContained();
    unpack::RemoveContents(destFd);
  }
}

// A file that begins as a DOS archiver's archive and is not one whole is a
// damaged archive of that format; anything else is no archive at all.
TEST_F(HostilePackTest, FilesThatAreNotArchivesQxReads) {
  std::string zoo = "ZOO 2.10 Archive.\x1a";
  zoo.resize(20, '\0');
  zoo += std::string("\xdc\xa7\xc4\xfd", 4) + std::string(40, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    Status status;
    std::string message;  // for a damaged archive, how the message begins
  };
  const std::string notRead = "qx: p: not a directory or an archive QX reads";
  const std::string damaged = "qx: p: cannot read its first entry: ";
  const Case cases[] = {
      {"text", "Just some text\r\n", Status::NotAnArchive, notRead},
      {"empty", "", Status::NotAnArchive, notRead},
      {"gzip of text",
       "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00\x00\x00",
       Status::NotAnArchive, notRead},
      {"ARC cut short", std::string("\x1a\x08MAIN.KVR\0\0\0\0\0", 15) + std::string(40, 'x'), Status::BadEntry,
       damaged},
      {"ZOO with no entry", zoo, Status::BadEntry, damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unpack::Result r = Unpack(c.bytes, {}, "p");
    EXPECT_EQ(r.St, c.status);
    if (c.status == Status::BadEntry) {
      EXPECT_EQ(r.Message.rfind(c.message, 0), 0u) << r.Message;
    } else {
      EXPECT_EQ(r.Message, c.message);
    }
    ExpectEmpty();
    unpack::RemoveContents(destFd);
  }
}

TEST_F(HostilePackTest, APackThatCannotBeOpened) {
  const unpack::Result missing = unpack::Unpack("no-such.zip", destFd);
  EXPECT_EQ(missing.St, Status::Unreadable);
  EXPECT_EQ(missing.Message, "qx: no-such.zip: No such file or directory");
  const unpack::Result folder = unpack::Unpack(parent.string(), destFd);
  EXPECT_EQ(folder.St, Status::Unreadable);
  EXPECT_EQ(folder.Message, "qx: " + parent.string() + ": Is a directory");

  scratch.Write("locked.zip", test::WritePack(PackFormat::Zip, {MainPage}));
  ASSERT_EQ(chmod("locked.zip", 0), 0);
  // Root reads every file: the unpack runs in a child that is not root.
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFd[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(249);
    const unpack::Result r = unpack::Unpack("locked.zip", destFd);
    ssize_t n = write(pipeFd[1], r.Message.data(), r.Message.size());
    (void)n;
    _exit(unpack::ExitCode(r.St));
  }
  close(pipeFd[1]);
  std::string message;
  char buf[256];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 66);
  EXPECT_EQ(message, "qx: locked.zip: Permission denied");
  ExpectEmpty();
}

TEST_F(HostilePackTest, ADestinationThatIsNotEmptyIsRefusedAndLeftAlone) {
  scratch.Write((dest / "THEIRS").string(), "kept");
  const unpack::Result r = Unpack(test::WritePack(PackFormat::Zip, {MainPage}));
  EXPECT_EQ(r.St, Status::BadDestination);
  EXPECT_EQ(unpack::ExitCode(r.St), 64);
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"THEIRS", "kept"}}));
}

TEST_F(HostilePackTest, AFullDestinationFailsTheUnpackAndLeavesItEmpty) {
  const std::string pack = test::WritePack(PackFormat::Zip, {MainPage, {"LARGE.KVR", std::string(1 << 20, 'x')}});
  scratch.Write("full.zip", pack);
  const pid_t child = fork();
  if (child == 0) {
    // A small file system of our own, in a mount namespace of our own.
    const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (unshare(flags) != 0) _exit(240);
    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) _exit(241);
    const int fd = open(dest.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) _exit(242);
    const unpack::Result r = unpack::Unpack("full.zip", fd);
    if (r.Message.rfind("qx: full.zip: cannot unpack LARGE.KVR: No space left on device", 0) != 0) _exit(243);
    const bool empty = std::filesystem::is_empty(dest);
    _exit(empty ? unpack::ExitCode(r.St) : 244);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_LT(WEXITSTATUS(status), 240) << "could not make the file system, or a check failed: " << WEXITSTATUS(status);
  EXPECT_EQ(WEXITSTATUS(status), 73);
}

}  // namespace
}  // namespace qx
