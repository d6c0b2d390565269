// Good packs: an issue unpacked whole, byte for byte, wherever it sits.
#include <gtest/gtest.h>

#include "unpack_fixture.h"

namespace qx {
namespace {

using test::PackFormat;
using test::PackMember;
using unpack::Status;

using UnpackTest = test::UnpackFixture;

// An issue as a DOS editor left it: code page 437, CR LF, ^Z at the end.
const std::string MainPage = "\xc9\xcd\xcd\xbb KVR \x82t\xe9 \xb0\xb1\xb2\r\n\x1a";
const std::string ControlFile = "Issue 7\r\nARTICLE1.KVR\r\nNEWS\\JUNE.KVR\r\n";
const std::string Article = std::string("Modems\r\n") + std::string(3000, '\xdb') + "\r\n";
const std::string June = std::string("June\0\x01\x7f\xff", 8);

std::vector<PackMember> Issue(const std::string& folder) {
  return {{folder + "MAIN.KVR", MainPage},
          {folder + "CONTROL.KVR", ControlFile},
          {folder + "ARTICLE1.KVR", Article},
          {folder + "NEWS\\JUNE.KVR", June}};
}

std::map<std::string, std::string> IssueTree(const std::string& folder) {
  std::map<std::string, std::string> tree = {{folder + "MAIN.KVR", MainPage},
                                             {folder + "CONTROL.KVR", ControlFile},
                                             {folder + "ARTICLE1.KVR", Article},
                                             {folder + "NEWS", "/"},
                                             {folder + "NEWS/JUNE.KVR", June}};
  if (!folder.empty()) tree[folder.substr(0, folder.size() - 1)] = "/";
  return tree;
}

struct FormatCase {
  PackFormat format;
  const char* what;
};
const FormatCase Formats[] = {
    {PackFormat::Zip, "ZIP"},
    {PackFormat::SevenZip, "7-Zip"},
    {PackFormat::TarGz, "tar.gz"},
};

TEST_F(UnpackTest, AnIssueAtTheTopIsUnpackedWhole) {
  for (const FormatCase& f : Formats) {
    SCOPED_TRACE(f.what);
    const unpack::Result r = Unpack(test::WritePack(f.format, Issue("")));
    ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
    EXPECT_EQ(r.IssueFolder, ".");
    EXPECT_EQ(Tree(), IssueTree(""));
    EXPECT_EQ(r.Skips.Total(), 0u);
    EXPECT_EQ(r.Bytes, MainPage.size() + ControlFile.size() + Article.size() + June.size());
    EXPECT_EQ(r.Entries, 4u);
    ExpectContained();
    ASSERT_TRUE(unpack::RemoveContents(destFd));
    ExpectEmpty();
  }
}

TEST_F(UnpackTest, AnIssueInTheOneTopFolderIsFoundThereWithAFileBesideIt) {
  for (const FormatCase& f : Formats) {
    SCOPED_TRACE(f.what);
    std::vector<PackMember> members = Issue("ISSUE7\\");
    members.push_back({"FILE_ID.DIZ", "The KVR newsletter, issue 7"});
    const unpack::Result r = Unpack(test::WritePack(f.format, members));
    ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
    EXPECT_EQ(r.IssueFolder, "ISSUE7");
    std::map<std::string, std::string> tree = IssueTree("ISSUE7/");
    tree["FILE_ID.DIZ"] = "The KVR newsletter, issue 7";
    EXPECT_EQ(Tree(), tree);
    ExpectContained();
    ASSERT_TRUE(unpack::RemoveContents(destFd));
  }
}

TEST_F(UnpackTest, FolderEntriesAndTheTopsOwnEntryMakeFolders) {
  const unpack::Result r = Unpack(test::WritePack(PackFormat::Tar, {{"./", "", 040000},
                                                                    {"./EMPTY/", "", 040000},
                                                                    {"./MAIN.KVR", MainPage},
                                                                    {"./NEWS\\", ""}}));  // a DOS folder entry
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"EMPTY", "/"}, {"MAIN.KVR", MainPage}, {"NEWS", "/"}}));
  EXPECT_EQ(r.Skips.Total(), 0u);
  ExpectContained();
}

TEST_F(UnpackTest, ModesAndOwnersTheArchiveStoresAreNotKept) {
  const uint16_t unix = 0x0314;
  const unpack::Result r = Unpack(test::HandZip({
      {"BIN/", "", 0, unix, (047777u) << 16},
      {"BIN/MAIN.KVR", MainPage, 0, unix, (0106777u) << 16},    // set-user-ID, set-group-ID, everyone writes
      {"CONTROL.KVR", ControlFile, 0, unix, (0100000u) << 16},  // no one reads
  }));
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(r.IssueFolder, "BIN");
  ExpectContained();
}

TEST_F(UnpackTest, CodePage437NamesKeepTheirBytesInZipAndLzh) {
  const std::string name = "\x82t\xe9 \x90\x99\xa4.KVR";  // éte ÉÖñ, as DOS wrote them
  {
    SCOPED_TRACE("ZIP");
    const unpack::Result r = Unpack(test::HandZip({{"MAIN.KVR", MainPage}, {"NEWS\\" + name, June}}));
    ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
    EXPECT_EQ(Tree(),
              (std::map<std::string, std::string>{{"MAIN.KVR", MainPage}, {"NEWS", "/"}, {"NEWS/" + name, June}}));
    ASSERT_TRUE(unpack::RemoveContents(destFd));
  }
  {
    SCOPED_TRACE("LZH");
    const unpack::Result r = Unpack(test::LzhArchive({{"MAIN.KVR", MainPage}, {"NEWS\\" + name, June}, {name, "x"}}));
    ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
    EXPECT_EQ(Tree(), (std::map<std::string, std::string>{
                          {"MAIN.KVR", MainPage}, {"NEWS", "/"}, {"NEWS/" + name, June}, {name, "x"}}));
    ExpectContained();
  }
}

// Names are bytes: a flag that says UTF-8 changes none of them, not even
// a name that is no UTF-8 at all.
TEST_F(UnpackTest, AZipNameFlaggedUtf8KeepsItsBytesEvenWhenItIsNotUtf8) {
  const std::string utf8 = "caf\xc3\xa9.KVR", dos = "\x82t\xe9.KVR";
  const unpack::Result r = Unpack(
      test::HandZip({{"MAIN.KVR", MainPage}, {utf8, "a", 0x0800}, {dos, "b", 0x0800}}));  // flagged, but not UTF-8
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", MainPage}, {utf8, "a"}, {dos, "b"}}));
  EXPECT_EQ(r.Skips.Total(), 0u);
}

// libarchive takes an Info-ZIP Unicode Path field over the name when the
// field's checksum matches the name, and has no way to turn that off.
TEST_F(UnpackTest, AZipUnicodePathFieldNamesItsFileInUtf8) {
  const std::string dos = "\x82t\xe9.KVR", utf8 = "\xc3\xa9t\xce\x98.KVR";
  const unpack::Result r =
      Unpack(test::HandZip({{"MAIN.KVR", MainPage}, {dos, "a", 0, 0x0014, 0, test::UnicodePathField(dos, utf8)}}));
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", MainPage}, {utf8, "a"}}));
}

TEST_F(UnpackTest, ANameComponentOf255BytesIsKeptAndALongerOneSkipped) {
  const std::string longest = std::string(251, 'A') + ".KVR";
  const std::string longer = "B" + longest;
  const unpack::Result r = Unpack(test::WritePack(PackFormat::Zip, {{"MAIN.KVR", MainPage},
                                                                    {longest, "255"},
                                                                    {"NEWS/" + longest, "deep"},
                                                                    {longer, "256"},
                                                                    {longer + "/X", "under"}}));
  ASSERT_EQ(r.St, Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{
                        {"MAIN.KVR", MainPage}, {longest, "255"}, {"NEWS", "/"}, {"NEWS/" + longest, "deep"}}));
  EXPECT_EQ(r.Skips.Of(unpack::SkipReason::TooLong), 2u);
}

}  // namespace
}  // namespace qx
