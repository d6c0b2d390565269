#include "archives/entry_name.h"

#include <gtest/gtest.h>

namespace qx::archives {
namespace {

TEST(EntryNameTest, BothSlashesSeparateAndNamesThatLeaveTheFolderAreRefused) {
  struct Case {
    std::string name;
    std::vector<std::string> parts;
    bool folder;
    NameFault fault;
  };
  const Case cases[] = {
      {"MAIN.KVR", {"MAIN.KVR"}, false, NameFault::None},
      {"NEWS\\JUNE.KVR", {"NEWS", "JUNE.KVR"}, false, NameFault::None},
      {"NEWS/JUNE.KVR", {"NEWS", "JUNE.KVR"}, false, NameFault::None},
      {"A\\B/C", {"A", "B", "C"}, false, NameFault::None},
      {"NEWS\\", {"NEWS"}, true, NameFault::None},
      {"NEWS/", {"NEWS"}, true, NameFault::None},
      {"./MAIN.KVR", {"MAIN.KVR"}, false, NameFault::None},
      {"A//B\\\\C", {"A", "B", "C"}, false, NameFault::None},
      {"A/./B", {"A", "B"}, false, NameFault::None},
      {"./", {}, true, NameFault::None},
      {".", {}, false, NameFault::None},
      {"", {}, false, NameFault::None},
      {"...", {"..."}, false, NameFault::None},
      {"..A", {"..A"}, false, NameFault::None},
      {"AB:C", {"AB:C"}, false, NameFault::None},  // only a first letter and colon is a drive
      {"1:B", {"1:B"}, false, NameFault::None},
      {"NEWS/C:X", {"NEWS", "C:X"}, false, NameFault::None},
      {"\x82t\xe9.KVR", {"\x82t\xe9.KVR"}, false, NameFault::None},
      {"/etc/passwd", {}, false, NameFault::Absolute},
      {"\\AUTOEXEC.BAT", {}, false, NameFault::Absolute},
      {"\\\\server\\share\\x", {}, false, NameFault::Absolute},
      {"C:\\AUTOEXEC.BAT", {}, false, NameFault::Drive},
      {"c:x", {}, false, NameFault::Drive},
      {"Z:", {}, false, NameFault::Drive},
      {"A:B", {}, false, NameFault::Drive},
      {"../x", {}, false, NameFault::DotDot},
      {"..\\x", {}, false, NameFault::DotDot},
      {"A/../../x", {}, false, NameFault::DotDot},
      {"A\\..", {}, false, NameFault::DotDot},
      {"..", {}, false, NameFault::DotDot},
      {std::string(MaxNameBytes + 1, 'A'), {}, false, NameFault::TooLong},
  };
  for (const Case& c : cases) {
    const EntryName e = SplitEntryName(c.name);
    EXPECT_EQ(e.Fault, c.fault) << c.name;
    EXPECT_EQ(e.Components, c.parts) << c.name;
    if (c.fault == NameFault::None) {
      EXPECT_EQ(e.NamesFolder, c.folder) << c.name;
    }
  }
}

TEST(EntryNameTest, ANameOfTheLongestLengthIsKept) {
  const std::string name(MaxNameBytes, 'A');
  const EntryName e = SplitEntryName(name);
  EXPECT_EQ(e.Fault, NameFault::None);
  EXPECT_EQ(e.Components, std::vector<std::string>{name});
}

}  // namespace
}  // namespace qx::archives
