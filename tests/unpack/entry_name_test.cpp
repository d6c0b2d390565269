#include "unpack/entry_name.h"

#include <gtest/gtest.h>

namespace qx::unpack {
namespace {

TEST(EntryNameTest, BothSlashesSeparateAndNamesThatLeaveTheFolderAreRefused) {
  struct Case {
    std::string name;
    std::vector<std::string> parts;
    bool folder;
    NameFault fault;
  };
  const Case cases[] = {
      {"MAIN.KVR", {"MAIN.KVR"}, false, NameFault::kNone},
      {"NEWS\\JUNE.KVR", {"NEWS", "JUNE.KVR"}, false, NameFault::kNone},
      {"NEWS/JUNE.KVR", {"NEWS", "JUNE.KVR"}, false, NameFault::kNone},
      {"A\\B/C", {"A", "B", "C"}, false, NameFault::kNone},
      {"NEWS\\", {"NEWS"}, true, NameFault::kNone},
      {"NEWS/", {"NEWS"}, true, NameFault::kNone},
      {"./MAIN.KVR", {"MAIN.KVR"}, false, NameFault::kNone},
      {"A//B\\\\C", {"A", "B", "C"}, false, NameFault::kNone},
      {"A/./B", {"A", "B"}, false, NameFault::kNone},
      {"./", {}, true, NameFault::kNone},
      {".", {}, false, NameFault::kNone},
      {"", {}, false, NameFault::kNone},
      {"...", {"..."}, false, NameFault::kNone},
      {"..A", {"..A"}, false, NameFault::kNone},
      {"AB:C", {"AB:C"}, false, NameFault::kNone},  // only a first letter and colon is a drive
      {"1:B", {"1:B"}, false, NameFault::kNone},
      {"NEWS/C:X", {"NEWS", "C:X"}, false, NameFault::kNone},
      {"\x82t\xe9.KVR", {"\x82t\xe9.KVR"}, false, NameFault::kNone},
      {"/etc/passwd", {}, false, NameFault::kAbsolute},
      {"\\AUTOEXEC.BAT", {}, false, NameFault::kAbsolute},
      {"\\\\server\\share\\x", {}, false, NameFault::kAbsolute},
      {"C:\\AUTOEXEC.BAT", {}, false, NameFault::kDrive},
      {"c:x", {}, false, NameFault::kDrive},
      {"Z:", {}, false, NameFault::kDrive},
      {"A:B", {}, false, NameFault::kDrive},
      {"../x", {}, false, NameFault::kDotDot},
      {"..\\x", {}, false, NameFault::kDotDot},
      {"A/../../x", {}, false, NameFault::kDotDot},
      {"A\\..", {}, false, NameFault::kDotDot},
      {"..", {}, false, NameFault::kDotDot},
      {std::string(kMaxNameBytes + 1, 'A'), {}, false, NameFault::kTooLong},
  };
  for (const Case& c : cases) {
    const EntryName e = SplitEntryName(c.name);
    EXPECT_EQ(e.Fault, c.fault) << c.name;
    EXPECT_EQ(e.Components, c.parts) << c.name;
    if (c.fault == NameFault::kNone) {
      EXPECT_EQ(e.NamesFolder, c.folder) << c.name;
    }
  }
}

TEST(EntryNameTest, ANameOfTheLongestLengthIsKept) {
  const std::string name(kMaxNameBytes, 'A');
  const EntryName e = SplitEntryName(name);
  EXPECT_EQ(e.Fault, NameFault::kNone);
  EXPECT_EQ(e.Components, std::vector<std::string>{name});
}

}  // namespace
}  // namespace qx::unpack
