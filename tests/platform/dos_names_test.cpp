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

}  // namespace
}  // namespace qx
