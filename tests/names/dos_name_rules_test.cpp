// A table of names run through every place that takes a name apart: the
// run-time's rule for staying inside the issue, the unpacker's entry names
// and the web host's names on a server. Each gives the same parts, and
// none lets a name leave the issue's folder.
#include "names/dos_name_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archives/entry_name.h"
#include "hosts/web/issue_names.h"

namespace qx {
namespace {

TEST(DosNameRulesTest, EveryUserOfTheRulesTakesANameApartAlike) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // as every user takes them (none for a name that leaves)
    bool inside;                     // opened from the issue's folder, it stays inside
  };
  const Case cases[] = {
      {"MAIN.KVR", {"MAIN.KVR"}, true},
      {"NEWS\\JUNE.KVR", {"NEWS", "JUNE.KVR"}, true},
      {"NEWS/JUNE.KVR", {"NEWS", "JUNE.KVR"}, true},
      {"A\\B/C", {"A", "B", "C"}, true},
      {"A//B\\\\C", {"A", "B", "C"}, true},
      {"./MAIN.KVR", {"MAIN.KVR"}, true},
      {"A/./B", {"A", "B"}, true},
      {"\x82TUDE.KVR", {"\x82TUDE.KVR"}, true},
      {"/etc/hostname", {}, false},
      {"\\ETC\\HOSTNAME", {}, false},
      {"C:\\NEWS.KVR", {}, false},
      {"c:NEWS.KVR", {}, false},
      {"..\\MAIN.KVR", {}, false},
      {"NEWS\\..\\..\\X", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StaysInside(c.name), c.inside);
    const archives::EntryName entry = archives::SplitEntryName(c.name);
    const IssueName onServer = SplitIssueName(c.name);
    EXPECT_EQ(entry.Fault == archives::NameFault::None, c.inside);
    EXPECT_EQ(!onServer.OutOfReach, c.inside);
    if (c.inside) {
      EXPECT_EQ(entry.Components, c.parts);
      EXPECT_EQ(onServer.Parts, c.parts);
    }
  }
  // A ".." that comes back inside is followed by the run-time; an archive's
  // entry and a server's address take no ".." at all.
  EXPECT_TRUE(StaysInside("NEWS\\..\\MAIN.KVR"));
  EXPECT_EQ(archives::SplitEntryName("NEWS\\..\\MAIN.KVR").Fault, archives::NameFault::DotDot);
  EXPECT_TRUE(SplitIssueName("NEWS\\..\\MAIN.KVR").OutOfReach);
}

TEST(DosNameRulesTest, TheMatchTakesTheExactSpellingElseTheLeastInByteOrder) {
  std::vector<std::string> entries = {"main.kvr", "MAIN.KVR", "Main.Kvr", "NEWS", "news", "ARTICLE1.TEX"};
  SortDosEntries(entries);
  struct Case {
    const char* part;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {{"Main.Kvr", "Main.Kvr"}, {"MAIN.kvr", "MAIN.KVR"},         {"nEwS", "NEWS"},
                        {"news", "news"},         {"article1.tex", "ARTICLE1.TEX"}, {"ARTICLE1.TEXT", nullptr}};
  for (const Case& c : cases) {
    const std::string* found = MatchDosName(entries, c.part);
    if (!c.found) {
      EXPECT_EQ(found, nullptr) << c.part;
    } else {
      ASSERT_NE(found, nullptr) << c.part;
      EXPECT_EQ(*found, c.found) << c.part;
    }
  }
  EXPECT_EQ(CutToEightThree("ARTICLE10.TEXT"), "ARTICLE1.TEX");
  EXPECT_TRUE(IsIssueFile("CONTROL.KVR"));
  EXPECT_FALSE(IsIssueFile("MAIN.KVR.BAK"));
}

}  // namespace
}  // namespace qx
