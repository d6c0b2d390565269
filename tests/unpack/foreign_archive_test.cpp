#include "unpack/foreign_archive.h"

#include <gtest/gtest.h>

namespace qx::unpack {
namespace {

std::string Zoo() {
  std::string h = "ZOO 2.10 Archive.\x1a";
  h.resize(20, '\0');
  return h + "\xdc\xa7\xc4\xfd" + std::string(8, '\0');
}

TEST(ForeignArchiveTest, ArcZooAndArjAreToldByTheirFirstBytes) {
  struct Case {
    std::string head;
    std::optional<std::string_view> kind;
  };
  const Case cases[] = {
      {std::string("\x1a\x08MAIN.KVR\0\0\0\0\0", 15), "ARC"},
      {std::string("\x1a\x02"
                   "A\0",
                   4),
       "ARC"},
      {std::string("\x1a\x14"
                   "ISSUE.PAK\0",
                   12),
       "ARC"},  // PAK's extensions
      {Zoo(), "ZOO"},
      {std::string("\x60\xea\x26\x00\x1e\x06", 6), "ARJ"},
      // Near misses.
      {std::string("\x1a\x00", 2), std::nullopt},              // ARC's end mark alone
      {std::string("\x1a\x08\0", 3), std::nullopt},            // no name
      {std::string("\x1a\x08MAIN\x1b[2J", 10), std::nullopt},  // not a name
      {std::string("\x1a\x0cMAIN.KVR\0", 11), std::nullopt},   // no such method
      {"\x1a\x08MAIN.KVR.TOO.LONG", std::nullopt},             // no end within 13 bytes
      {"ZOO 2.10 Archive.", std::nullopt},                     // the text without the tag
      {std::string("\x60\xea\x00\x00", 4), std::nullopt},      // an empty header
      {std::string("\x60\xea\x29\x0a", 4), std::nullopt},      // 2601 bytes
      {"PK\x03\x04", std::nullopt},
      {"", std::nullopt},
      {"\x1a", std::nullopt},
      {"Hello, reader", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ForeignArchiveKind(c.head), c.kind) << testing::PrintToString(c.head);
}

}  // namespace
}  // namespace qx::unpack
