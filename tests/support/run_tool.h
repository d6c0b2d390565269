#pragma once
// Runs a program from PATH for a test, never through a shell: the
// independent readers and writers of archives (unzip, 7z, arc, arj, lhasa...).
#include <string>
#include <vector>

namespace qx::test {

struct ToolOptions {
  std::string Stdout;     // a file for its standard output; none: /dev/null
  std::string Directory;  // where it runs; none: the current folder
};

// The program's exit status (128 + the signal when one ended it), or -1,
// with a test failure naming it, when it cannot be run (not installed).
int RunTool(const std::vector<std::string>& args, const ToolOptions& options = {});

}  // namespace qx::test
