// The codes the run-time gives for each kind of failure, and the codes
// docs/runtime-errors.md lists for them, agree case by case.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/runtime.h"

namespace qx {
namespace {

struct Case {
  const char* Name;  // as the docs write it
  int Errnum;
  IoKind Kind;
  uint16_t Code;
};

// clang-format off
const Case Cases[] = {
    {"ENOENT", ENOENT, IoKind::Open, 2},         {"ENOENT", ENOENT, IoKind::Create, 3},
    {"ENOTDIR", ENOTDIR, IoKind::Open, 3},       {"ENOTDIR", ENOTDIR, IoKind::Create, 3},
    {"ENAMETOOLONG", ENAMETOOLONG, IoKind::Open, 3}, {"ELOOP", ELOOP, IoKind::Open, 3},
    {"EMFILE", EMFILE, IoKind::Open, 4},         {"ENFILE", ENFILE, IoKind::Create, 4},
    {"EACCES", EACCES, IoKind::Open, 5},         {"EACCES", EACCES, IoKind::Create, 5},
    {"EPERM", EPERM, IoKind::Create, 5},         {"EISDIR", EISDIR, IoKind::Open, 5},
    {"EEXIST", EEXIST, IoKind::Create, 80},
    {"EIO", EIO, IoKind::Read, 100},             {"EIO", EIO, IoKind::Close, 100},
    {"ENOSPC", ENOSPC, IoKind::Create, 101},     {"EDQUOT", EDQUOT, IoKind::Create, 101},
    {"EROFS", EROFS, IoKind::Create, 150},
};
// clang-format on

// The docs' code table: each code with the system error names its row gives.
std::map<int, std::set<std::string>> DocumentedCodes() {
  std::ifstream in(QX_DOCS_DIR "/runtime-errors.md");
  std::stringstream text;
  text << in.rdbuf();
  std::map<int, std::set<std::string>> rows;
  const std::regex row(R"(^\| (\d{3}) \|[^|]*\|(.*)\|$)");
  const std::regex name("`(E[A-Z]+)`");
  std::string line;
  while (std::getline(text, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    std::set<std::string>& names = rows[std::stoi(m[1])];
    const std::string from = m[2];
    for (auto it = std::sregex_iterator(from.begin(), from.end(), name); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1]);
  }
  return rows;
}

TEST(ErrorCodesTest, EachFailureGivesTheCodeTheDocsListItUnder) {
  const auto documented = DocumentedCodes();
  ASSERT_GE(documented.size(), 10u) << "the docs' code table was not found";
  std::map<int, std::set<std::string>> given;
  for (const Case& c : Cases) {
    EXPECT_EQ(MapSystemError(c.Errnum, c.Kind), c.Code) << c.Name << " kind " << static_cast<int>(c.Kind);
    given[c.Code].insert(c.Name);
    const auto row = documented.find(c.Code);
    ASSERT_NE(row, documented.end()) << "code " << c.Code << " is not in the docs";
    EXPECT_TRUE(row->second.count(c.Name)) << c.Name << " gives " << c.Code << ", which the docs do not say";
  }
  // Nor do the docs name a system error under a code it does not give.
  for (const auto& [code, names] : documented)
    for (const std::string& n : names) EXPECT_TRUE(given[code].count(n)) << "the docs list " << n << " under " << code;
  // Every code the docs list has words of its own.
  for (const auto& [code, names] : documented) EXPECT_NE(ErrorMeaning(static_cast<uint16_t>(code)), "error") << code;
}

TEST(ErrorCodesTest, FailuresWithNoCloserCodeFallBackByKind) {
  EXPECT_EQ(MapSystemError(EBADF, IoKind::Open), 5);
  EXPECT_EQ(MapSystemError(EBADF, IoKind::Create), 101);
  EXPECT_EQ(MapSystemError(EBADF, IoKind::Read), 100);
  EXPECT_EQ(MapSystemError(EBADF, IoKind::Close), 100);
}

}  // namespace
}  // namespace qx
