#pragma once
// Runs of the whole viewer on the headless host, in a scratch directory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "support/scratch_dir.h"
#include "viewer/viewer.h"

namespace qx::test {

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
