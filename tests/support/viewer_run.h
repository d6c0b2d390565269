#pragma once
// Runs of the whole viewer on the headless host, in a scratch directory.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// A key of a run's script: a plain key is pressed when the program next waits
// for one; AtStart, AtPoll and AtTime press it at another moment.
struct Stroke {
  ScriptedKey Scripted;
  Stroke(int key) : Scripted{ScriptedKey::When::AtNextWait, 0, 0, key} {}  // NOLINT: a key is a stroke
  explicit Stroke(ScriptedKey scripted) : Scripted(scripted) {}
};
// Waiting before the program starts.
inline Stroke AtStart(int key) { return Stroke(ScriptedKey{ScriptedKey::When::AtStart, 0, 0, key}); }
// Pressed just before keyboard poll number Poll (0-based): while the document
// streams, before its character number Poll.
inline Stroke AtPoll(uint64_t poll, int key) { return Stroke(ScriptedKey{ScriptedKey::When::AtPoll, 0, poll, key}); }
// Pressed at virtual time Ms.
inline Stroke AtTime(uint64_t ms, int key) { return Stroke(ScriptedKey{ScriptedKey::When::AtTime, ms, 0, key}); }

// An issue of the newsletter and what the reader does with it.
// Every member has an initializer, so a case names only what it needs.
struct Issue {
  std::optional<std::string> Main{};                         // main.kvr; none: no such file
  std::optional<std::string> Control{};                      // control.kvr; none: no such file (it is created)
  std::vector<std::pair<std::string, std::string>> Files{};  // other files: name, bytes
  std::vector<Stroke> Keys{};
  std::optional<int32_t> Heap{};    // the heap's size in bytes, when not the usual
  std::function<void()> Prepare{};  // runs in the scratch directory once the files are there
};

// One run of the program over an issue, in a scratch directory of its own
// that stays the current directory while the run lives. The screen is kept
// at every wait for a key.
struct IssueRun : Run {
  ScratchDir Dir;
  explicit IssueRun(const Issue& issue);
  const std::vector<ScreenModel>& Waits() const { return Host.ScreensAtWaits(); }
  const ScreenModel& AtWait(size_t i) const { return Host.ScreensAtWaits().at(i); }
};
// Runs the program over Issue to its stop, so a case of a table is one line:
// auto r = RunIssue({.Main = "text", .Keys = {keys::Esc, 'y'}});
inline IssueRun RunIssue(const Issue& issue) { return IssueRun(issue); }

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
