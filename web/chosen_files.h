#pragma once
// The files a reader chose or dropped on the page, read as the entries of an
// archive, so that the one set of rules that decides what an archive's
// entries may become (archives/unpacking.h) decides for them too, and the
// same words tell what was skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archives/reader.h"

namespace qx::web {

class ChosenFiles final : public archives::ArchiveReader {
 public:
  // name: its path in code page 437, '/' between folders; none when the
  // browser gave a character DOS could not name.
  void Add(std::optional<std::string> name, const uint8_t* data, size_t size);
  void Clear();

  Step Next(archives::Entry* entry) override;
  archives::Decoded Extract(archives::Sink& out) override;
  std::string Problem() const override { return ""; }

 private:
  struct File {
    std::optional<std::string> Name;
    std::vector<uint8_t> Bytes;
  };
  std::vector<File> files_;
  size_t next_ = 0;  // the file Next gives next
};

}  // namespace qx::web
