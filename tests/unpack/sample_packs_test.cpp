// The sample issue as it would have travelled: imploded in a ZIP, and made
// flat (ARC keeps no folders) in an ARC. Both hold the sample's own files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "archives/stream.h"
#include "archives/zip_reader.h"
#include "support/run_tool.h"
#include "unpack_fixture.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const fs::path Examples = QX_EXAMPLES_DIR;

using SamplePacksTest = test::UnpackFixture;

TEST_F(SamplePacksTest, TheImplodedZipHoldsTheSampleAsItIs) {
  const fs::path zip = Examples / "packed" / "KRON04.ZIP";
  EXPECT_EQ(test::RunTool({"unzip", "-tq", zip.string()}), 0);
  const std::string bytes = Contents(zip);
  archives::MemoryBytes memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  archives::ZipReader reader(memory);
  archives::Entry entry;
  int entries = 0;
  while (reader.Next(&entry) == archives::ArchiveReader::Step::Entry) {
    EXPECT_EQ(reader.MethodNumber(), 6) << *entry.Name;
    ++entries;
  }
  EXPECT_EQ(entries, 5);
  const unpack::Result r = Unpack(bytes);
  ASSERT_EQ(r.St, unpack::Status::Unpacked) << r.Message;
  EXPECT_EQ(Tree(),
            (std::map<std::string, std::string>{{"MAIN.KVR", Contents(Examples / "MAIN.KVR")},
                                                {"CONTROL.KVR", Contents(Examples / "CONTROL.KVR")},
                                                {"ARTICLE.KVR", Contents(Examples / "ARTICLE.KVR")},
                                                {"MODEMS.KVR", Contents(Examples / "MODEMS.KVR")},
                                                {"SYSOP", "/"},
                                                {"SYSOP/NOTES.KVR", Contents(Examples / "SYSOP" / "NOTES.KVR")}}));
}

TEST_F(SamplePacksTest, TheArcHoldsTheSampleMadeFlat) {
  const fs::path arc = Examples / "packed" / "KRON04.ARC";
  EXPECT_EQ(test::RunTool({"nomarch", "-t", arc.string()}), 0);
  const unpack::Result r = Unpack(Contents(arc));
  ASSERT_EQ(r.St, unpack::Status::Unpacked) << r.Message;
  std::string control = Contents(Examples / "CONTROL.KVR");
  const std::string inFolder = "Sysop\\Notes.KVR";
  ASSERT_NE(control.find(inFolder), std::string::npos);
  control.replace(control.find(inFolder), inFolder.size(), "Notes.KVR");
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", Contents(Examples / "MAIN.KVR")},
                                                        {"CONTROL.KVR", control},
                                                        {"ARTICLE.KVR", Contents(Examples / "ARTICLE.KVR")},
                                                        {"MODEMS.KVR", Contents(Examples / "MODEMS.KVR")},
                                                        {"NOTES.KVR", Contents(Examples / "SYSOP" / "NOTES.KVR")}}));
}

}  // namespace
}  // namespace qx
