// An issue as it was made on DOS and unpacked here: upper-case names, a
// control file that names them in any case and with \ between folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using test::RowText;

size_t EntryCount() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("."), fs::directory_iterator()));
}

using DosIssueTest = test::ViewerFixture;

TEST_F(DosIssueTest, AnUpperCaseIssueShowsEveryDocumentInOrderAndNothingIsCreated) {
  fs::create_directory("NEWS");
  dir.Write("MAIN.KVR", "main document");
  dir.Write("CONTROL.KVR", "Kronicle #12\r\narticle1.kvr\r\nArticle2.Kvr\r\nNEWS\\JUNE.KVR\r\nnews\\july.kvr\r\n");
  dir.Write("ARTICLE1.KVR", "first article");
  dir.Write("ARTICLE2.KVR", "second article");
  dir.Write("NEWS/JUNE.KVR", "june news");
  dir.Write("NEWS/JULY.KVR", "july news");
  for (int i = 0; i < 5; ++i) run.Host.Press(' ');
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  const std::vector<std::string> shown = {"main document", "first article", "second article", "june news", "july news"};
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(RowText(AtWait(i), 3).substr(0, shown[i].size()), shown[i]) << i;
  EXPECT_EQ(EntryCount(), 5u) << "no control.kvr beside CONTROL.KVR";
}

TEST_F(DosIssueTest, AControlFileInAnyCaseThatCannotBeOpenedIsNeverJoinedByASecond) {
  // CONTROL.KVR is a link to nothing: the open finds it and fails, and the
  // viewer's creation of control.kvr is refused rather than made beside it.
  fs::create_symlink("nowhere", "CONTROL.KVR");
  dir.Write("MAIN.KVR", "main");
  run.Host.Press(' ');
  run.Go();
  EXPECT_EQ(run.ExitCode, 80);
  EXPECT_EQ(run.Report, "Runtime error 080 at 0002:0050.\r\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status("control.kvr")));
  EXPECT_EQ(EntryCount(), 2u);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

TEST_F(DosIssueTest, TheSampleIssueShowsEachDocumentInTurnItsFirstPageWhole) {
  fs::copy(QX_EXAMPLES_DIR, dir.Path(), fs::copy_options::recursive);
  const size_t entries = EntryCount();
  // Two pages of MAIN.KVR, two of ARTICLE.KVR, three of MODEMS.KVR, one of SYSOP\NOTES.KVR;
  // ads.kvr is named but left out of the issue.
  for (int i = 0; i < 8; ++i) run.Host.Press(' ');
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 8u);
  auto starts = [this](size_t wait, int row, const std::string& text) {
    return RowText(AtWait(wait), row).substr(0, text.size()) == text;
  };
  // The first page fits the view area: nothing scrolled off, the prompt on its last row.
  EXPECT_EQ(RowText(AtWait(0), 3), std::string(80, ' '));
  EXPECT_TRUE(starts(0, 4, "   ╔═"));
  EXPECT_TRUE(starts(0, 24, "  Press any key to continue..."));
  EXPECT_TRUE(starts(2, 4, "   BUILDING A BETTER BOARD"));
  EXPECT_TRUE(starts(4, 4, "   THE MODEM FILES"));
  EXPECT_TRUE(starts(7, 4, "   SYSOP NOTES"));
  EXPECT_EQ(EntryCount(), entries) << "nothing created";
}

}  // namespace
}  // namespace qx
