#include "unpack/skipped.h"

#include <gtest/gtest.h>

namespace qx::unpack {
namespace {

TEST(SkippedTest, TheLineCountsEachReasonInOneOrder) {
  struct Case {
    std::vector<SkipReason> skipped;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{SkipReason::kSymlink}, "skipped 1 entry of P.ZIP: 1 symbolic link"},
      {{SkipReason::kSymlink, SkipReason::kSymlink, SkipReason::kDotDot},
       "skipped 3 entries of P.ZIP: 1 name with a .. part, 2 symbolic links"},
      {{SkipReason::kRepeated, SkipReason::kAbsolute, SkipReason::kEncrypted, SkipReason::kEncrypted},
       "skipped 4 entries of P.ZIP: 1 absolute name, 2 encrypted entries, 1 repeated name"},
      {{SkipReason::kFifo, SkipReason::kDevice, SkipReason::kSocket, SkipReason::kHardLink},
       "skipped 4 entries of P.ZIP: 1 hard link, 1 device, 1 FIFO, 1 socket"},
      {{SkipReason::kDrive, SkipReason::kUnderFile, SkipReason::kTooLong, SkipReason::kUnreadable, SkipReason::kOutside,
        SkipReason::kOtherKind},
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
}  // namespace qx::unpack
