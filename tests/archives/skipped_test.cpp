#include "archives/skipped.h"

#include <gtest/gtest.h>

namespace qx::archives {
namespace {

TEST(SkippedTest, TheLineCountsEachReasonInOneOrder) {
  struct Case {
    std::vector<SkipReason> skipped;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{SkipReason::Symlink}, "skipped 1 entry of P.ZIP: 1 symbolic link"},
      {{SkipReason::Symlink, SkipReason::Symlink, SkipReason::DotDot},
       "skipped 3 entries of P.ZIP: 1 name with a .. part, 2 symbolic links"},
      {{SkipReason::Repeated, SkipReason::Absolute, SkipReason::Encrypted, SkipReason::Encrypted},
       "skipped 4 entries of P.ZIP: 1 absolute name, 2 encrypted entries, 1 repeated name"},
      {{SkipReason::Fifo, SkipReason::Device, SkipReason::Socket, SkipReason::HardLink},
       "skipped 4 entries of P.ZIP: 1 hard link, 1 device, 1 FIFO, 1 socket"},
      {{SkipReason::Drive, SkipReason::UnderFile, SkipReason::TooLong, SkipReason::Unreadable, SkipReason::Outside,
        SkipReason::OtherKind},
       "skipped 6 entries of P.ZIP: 1 name with a drive, 1 name outside the folder, 1 name under a file, "
       "1 name too long, 1 unreadable name, 1 entry of another kind"},
  };
  for (const Case& c : cases) {
    Skipped s;
    for (const SkipReason r : c.skipped) s.Add(r);
    EXPECT_EQ(s.Total(), c.skipped.size());
    EXPECT_EQ(SkippedSummary(s, "P.ZIP"), c.line);
  }
}

}  // namespace
}  // namespace qx::archives
