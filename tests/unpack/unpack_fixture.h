#pragma once
// A destination for an unpack: DEST, 0700 and empty, alone in a scratch
// parent, so that anything that lands outside DEST shows in the parent.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/scratch_dir.h"
#include "support/test_packs.h"
#include "unpack/output_tree.h"
#include "unpack/unpacker.h"

namespace qx::test {

struct UnpackFixture : ::testing::Test {
  ScratchDir scratch;  // the current directory; packs are written here
  std::filesystem::path parent = scratch.Path() / "parent";
  std::filesystem::path dest = parent / "dest";
  int destFd = -1;

  UnpackFixture();
  ~UnpackFixture() override;

  // Writes bytes as the pack file name and unpacks it into DEST.
  unpack::Result Unpack(const std::string& bytes, const unpack::Limits& limits = {}, const std::string& name = "pack");
  // What DEST holds: each path relative to it, '/' between parts; a file
  // with its contents, a folder as "/", anything else as "?".
  std::map<std::string, std::string> Tree() const;
  // Nothing beside DEST in the parent; in DEST only files of mode 0600 and
  // folders of mode 0700.
  void ExpectContained() const;
  void ExpectEmpty() const { EXPECT_TRUE(Tree().empty()); }
};

}  // namespace qx::test
