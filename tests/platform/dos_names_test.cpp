// Names found as DOS finds them, in a folder made as an issue unpacked here looks.
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hosts/headless/headless_host.h"
#include "platform/runtime.h"
#include "support/scratch_dir.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

struct DosNamesTest : ::testing::Test {
  test::ScratchDir dir;
  DosNamesTest() {
    fs::create_directories("NEWS");
    for (const char* name : {"MAIN.KVR", "CONTROL.KVR", "ARTICLE1.KVR", "NEWS/JUNE.KVR", "LONGNAME", "ARTICLE1.TEX",
                             "MIXED.KVR", "Mixed.kvr", "mIxed.kvr", "NAME.TAR", "ÉTÉ.KVR"})
      dir.Write(name, name);
  }
};

TEST_F(DosNamesTest, ANameFindsItsFileAsDosWould) {
  struct Case {
    const char* asked;
    const char* found;  // nullptr: not found
  };
  const Case cases[] = {
      {"MAIN.KVR", "MAIN.KVR"},  // as written
      {"main.kvr", "MAIN.KVR"},  // another case
      {"Article1.Kvr", "ARTICLE1.KVR"},
      {"NEWS\\JUNE.KVR", "NEWS/JUNE.KVR"},  // a backslash between folders
      {"news\\june.kvr", "NEWS/JUNE.KVR"},
      {"news/june.kvr", "NEWS/JUNE.KVR"},
      {"news\\\\june.kvr", "NEWS/JUNE.KVR"},       // two separators are one
      {"NEWS\\..\\main.kvr", "NEWS/../MAIN.KVR"},  // .. is the parent, as ever
      {"article10.text", "ARTICLE1.TEX"},          // cut to 8 + 3
      {"longnamefile", "LONGNAME"},                // cut, no extension
      {"name.tar.gz", nullptr},                    // two dots: not cut
      {"name.tar", "NAME.TAR"},
      {"Mixed.kvr", "Mixed.kvr"},  // two in different case: the exact spelling
      {"mixed.KVR", "MIXED.KVR"},  // else the first in byte order
      {"été.kvr", nullptr},        // only ASCII letters fold
      {"ÉTÉ.kvr", "ÉTÉ.KVR"},
      {"C:\\MAIN.KVR", nullptr},  // a drive this system does not have
      {"a:main.kvr", nullptr},
      {"main.kvr\\x", nullptr},  // a file where a folder is needed
      {"missing.kvr", nullptr},
  };
  ScreenModel screen;
  HeadlessHost host(screen);
  Runtime rt(host);
  for (const Case& c : cases) {
    const std::string path = FindDosName(c.asked);
    TextFile f;
    rt.OpenForReading(f, c.asked);
    const uint16_t error = rt.LastIoError();
    if (c.found) {
      EXPECT_EQ(path, c.found) << c.asked;
      ASSERT_EQ(error, 0) << c.asked;
      std::string line;
      rt.ReadLine(f, line, Place{});
      EXPECT_EQ(line, fs::path(c.found).lexically_normal().string()) << c.asked << ": the file's own text";
      EXPECT_EQ(f.Name, c.asked) << "the file keeps the name it was asked by";
    } else {
      EXPECT_EQ(path, c.asked) << "unchanged, so opening fails as it would have";
      EXPECT_NE(error, 0) << c.asked;
    }
  }
}

TEST(DosNameRules, ANameStaysInsideTheIssuesFolderOrReachesNothing) {
  struct Case {
    const char* name;
    bool inside;
  };
  const Case cases[] = {
      {"MAIN.KVR", true},
      {"NEWS\\JUNE.KVR", true},
      {"NEWS/../MAIN.KVR", true},
      {"./A/./B/../../C", true},
      {"A..B.KVR", true},
      {"..\\MAIN.KVR", false},
      {"../MAIN.KVR", false},
      {"NEWS\\..\\..\\X", false},
      {"/etc/hostname", false},
      {"\\ETC\\HOSTNAME", false},
      {"C:\\NEWS.KVR", false},
      {"c:NEWS.KVR", false},
      {"..", false},
      {"A/..", true},
  };
  for (const Case& c : cases) EXPECT_EQ(StaysInside(c.name), c.inside) << c.name;
}

TEST_F(DosNamesTest, ANameIsTakenWhenAnEntryHasItInAnyCase) {
  EXPECT_EQ(DosCreationName("control.kvr"), std::nullopt);
  EXPECT_EQ(DosCreationName("news\\JUNE.kvr"), std::nullopt);
  EXPECT_EQ(DosCreationName("news\\july.kvr"), "NEWS/july.kvr");
  EXPECT_EQ(DosCreationName("other.kvr"), "other.kvr");
  EXPECT_EQ(CutToEightThree("ARTICLE10.TEXT"), "ARTICLE1.TEX");
  EXPECT_EQ(CutToEightThree("A.B.C"), "A.B.C");
}

TEST_F(DosNamesTest, CreatingAFileBesideOneThatDiffersOnlyInCaseIsRefused) {
  ScreenModel screen;
  HeadlessHost host(screen);
  Runtime rt(host);
  TextFile f;
  f.Name = "control.kvr";
  try {
    rt.CreateFile(f, Place{0x0002, 0x0050});
    ADD_FAILURE() << "created beside CONTROL.KVR";
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.Code, ErrorCode::FileExists);
  }
  EXPECT_FALSE(fs::exists("control.kvr"));
  f.Name = "news\\new.kvr";
  rt.CreateFile(f, Place{});
  EXPECT_TRUE(fs::is_regular_file("NEWS/new.kvr"));
}

TEST_F(DosNamesTest, EachFolderIsReadOnceARunHoweverManyNamesFindNothingInIt) {
  ScreenModel screen;
  HeadlessHost host(screen);
  Runtime rt(host);
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    // In the issue's folder, in NEWS by three spellings of its path, under a folder that is not there.
    for (const std::string& name :
         {"gone" + n + ".kvr", "NEWS\\gone" + n, "news\\GONE" + n, "news/../NEWS/gone" + n, "nowhere\\" + n}) {
      TextFile f;
      rt.OpenForReading(f, name);
      EXPECT_EQ(rt.LastIoError(), ErrorCode::FileNotFound) << name;
    }
  }
  EXPECT_EQ(rt.Names.Reads, 2u) << "the issue's folder and NEWS, once each";
  // The folders kept answer as reading them would.
  for (const char* asked : {"main.kvr", "news\\june.kvr", "mixed.KVR", "Mixed.kvr", "MIXED.kvr", "article10.text",
                            "longnamefile", "name.tar.gz", "été.kvr", "ÉTÉ.kvr"})
    EXPECT_EQ(FindDosName(rt.Names, asked), FindDosName(asked)) << asked;
  EXPECT_EQ(rt.Names.Reads, 2u);
}

TEST_F(DosNamesTest, FilesQxPutsIntoAFolderAreFoundInItsKeptEntries) {
  ScreenModel screen;
  HeadlessHost host(screen);
  Runtime rt(host);
  TextFile f;
  auto opens = [&](const char* name) {
    rt.OpenForReading(f, name);
    const bool opened = rt.LastIoError() == 0;
    if (opened) rt.CloseFile(f, Place{});
    return opened;
  };
  EXPECT_FALSE(opens("notes.kvr"));
  EXPECT_EQ(rt.Names.Reads, 1u);
  // A file the program creates joins the entries kept: found in any case, no second read.
  f.Name = "notes.kvr";
  rt.CreateFile(f, Place{});
  rt.CloseFile(f, Place{});
  EXPECT_TRUE(opens("NOTES.KVR"));
  EXPECT_EQ(FindDosName(rt.Names, "NOTES.KVR"), "notes.kvr");
  EXPECT_EQ(rt.Names.Reads, 1u);
  // A file put there by another hand is not seen in the kept entries; once
  // the host says it has stored files, the folder is read again.
  dir.Write("FETCHED.KVR", "fetched");
  EXPECT_FALSE(opens("fetched.kvr"));
  host.SetAvailability("fetched.kvr", {Availability::Status::Ready, 0, {}, true});
  EXPECT_TRUE(opens("fetched.kvr"));
  EXPECT_EQ(rt.Names.Reads, 2u);
}

}  // namespace
}  // namespace qx
