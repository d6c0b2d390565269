#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "archives/unpacking.h"
#include "support/scratch_dir.h"
#include "unpack/output_tree.h"

namespace qx::unpack {
namespace {

namespace fs = std::filesystem;

TEST(IssuePlaceTest, TheIssueIsAtTheTopOrInItsOneFolder) {
  struct Case {
    std::vector<std::string> tree;  // files; a name ending in '/' is a folder
    std::optional<std::string> place;
  };
  const Case cases[] = {
      {{"MAIN.KVR", "CONTROL.KVR"}, "."},
      {{"main.kvr"}, "."},
      {{"Main.Kvr", "A/", "A/MAIN.KVR"}, "."},  // the top's main.kvr first
      {{"ISSUE7/", "ISSUE7/MAIN.KVR", "FILE_ID.DIZ"}, "ISSUE7"},
      {{"ISSUE7/", "ISSUE7/control.KVR"}, "ISSUE7"},
      {{"ISSUE7/", "ISSUE7/README.TXT", "CONTROL.KVR"}, "."},  // the folder holds none: the top's control
      {{"ISSUE7/", "ISSUE7/README.TXT"}, std::nullopt},
      {{"A/", "A/MAIN.KVR", "B/", "B/MAIN.KVR"}, std::nullopt},  // two folders
      {{"A/", "B/", "CONTROL.KVR"}, "."},
      {{"CONTROL.KVR"}, "."},
      {{"MAIN.KVR/"}, std::nullopt},  // a folder is not the file
      {{"FILE_ID.DIZ"}, std::nullopt},
      {{}, std::nullopt},
      {{"MAIN.KVR.BAK", "XMAIN.KVR"}, std::nullopt},
  };
  for (const Case& c : cases) {
    test::ScratchDir dir;
    for (const std::string& name : c.tree) {
      if (name.back() == '/') {
        fs::create_directory(name);
      } else {
        std::ofstream(name) << "x";
      }
    }
    const int fd = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    OutputTree tree(fd);
    EXPECT_EQ(archives::FindIssueFolder(tree), c.place) << testing::PrintToString(c.tree);
    close(fd);
  }
}

}  // namespace
}  // namespace qx::unpack
