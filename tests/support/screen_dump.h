#pragma once
// Test helpers: the screen model as readable text, and runs of the whole
// viewer on the headless host in a scratch directory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless_host.h"
#include "platform/screen_model.h"
#include "viewer/viewer.h"

namespace qx::test {

// Screen row (1-based) as its code page 437 bytes.
std::string RowChars(const ScreenModel& screen, int row);
// Screen row (1-based) as UTF-8 text of its glyphs.
std::string RowText(const ScreenModel& screen, int row);
// The glyph of one code page 437 byte, as UTF-8.
std::string Glyph(uint8_t ch);
// Text of several rows, each ended by '\n', trailing blanks trimmed.
std::string Dump(const ScreenModel& screen, int firstRow = 1, int lastRow = 25);
// Attributes of a screen row (1-based), columns from..to (1-based, inclusive).
std::vector<uint8_t> RowAttrs(const ScreenModel& screen, int row, int from = 1, int to = 80);
// True when every cell of the row range (1-based) has Attr.
bool AllAttr(const ScreenModel& screen, int row, int from, int to, uint8_t attr);
// The bytes of a string written as code page 437 (for expected texts that hold box glyphs).
std::string Cp437(const std::string& utf8);

// A scratch directory, made the current directory while it lives.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  void Write(const std::string& name, const std::string& bytes);
  std::optional<std::string> Read(const std::string& name) const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// One run of the whole program on the headless host.
struct Run {
  ScreenModel Screen;
  HeadlessHost Host{Screen};
  Machine M{Screen, Host};
  int ExitCode = -1;
  std::string Report;

  // Runs the program to its stop; a key script that runs out throws ScriptExhausted.
  Run& Go();
};

// Runs the program in a child process, after Prepare (which may change what
// only the child should: its rights, its mounts; it ends the child with a
// code of 240 or more when it cannot). Gives the exit code (-1 when the
// child did not exit) and the report.
struct ChildResult {
  int ExitCode = -1;
  std::string Report;
};
ChildResult RunInChild(const std::function<void(Run&)>& prepare);
// Gives up root's rights in a child (root reads and writes every file).
void DropRoot();

}  // namespace qx::test
