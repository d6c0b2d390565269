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
  dir.Write("CONTROL.KVR", "Issue 12\r\narticle1.kvr\r\nArticle2.Kvr\r\nNEWS\\JUNE.KVR\r\nnews\\july.kvr\r\n");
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
