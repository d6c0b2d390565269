// The sample issue's banner is a box: every row of it as long as the
// others, its right side in one column, so it joins in every terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qx {
namespace {

TEST(SampleBannerTest, EveryRowOfTheSamplesBannerJoins) {
  std::ifstream in(std::string(QX_EXAMPLES_DIR) + "/MAIN.KVR", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::vector<std::string> rows;
  bool inBanner = false;
  std::string line;
  while (std::getline(bytes, line, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool top = line.find('\xc9') != std::string::npos;     // the top left corner
    const bool bottom = line.find('\xc8') != std::string::npos;  // the bottom left corner
    if (top) inBanner = true;
    if (inBanner) rows.push_back(line);
    if (bottom) break;
  }
  ASSERT_GE(rows.size(), 3u);
  const size_t left = rows.front().find('\xc9');
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].size(), rows.front().size());
    const char first = i == 0 ? '\xc9' : i + 1 == rows.size() ? '\xc8' : '\xba';
    const char last = i == 0 ? '\xbb' : i + 1 == rows.size() ? '\xbc' : '\xba';
    EXPECT_EQ(rows[i].find(first), left);
    EXPECT_EQ(rows[i].back(), last);
  }
}

}  // namespace
}  // namespace qx
