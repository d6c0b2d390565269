#include "support/viewer_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace qx::test {

ChildResult RunInChild(const std::function<void(Run&)>& prepare) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFd[0]);
    Run r;
    prepare(r);
    try {
      r.Go();
    } catch (const ScriptExhausted&) {
      _exit(250);
    }
    ssize_t n = write(pipeFd[1], r.Report.data(), r.Report.size());
    (void)n;
    _exit(r.ExitCode);
  }
  close(pipeFd[1]);
  ChildResult result;
  char buf[256];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) result.Report.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

void DropRoot() {
  if (geteuid() != 0) return;
  std::filesystem::permissions(".", std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(249);
}

IssueRun::IssueRun(const Issue& issue) {
  if (issue.Main) Dir.Write("main.kvr", *issue.Main);
  if (issue.Control) Dir.Write("control.kvr", *issue.Control);
  for (const auto& [name, bytes] : issue.Files) Dir.Write(name, bytes);
  if (issue.Prepare) issue.Prepare();
  for (const Stroke& key : issue.Keys) Host.Add(key.Scripted);
  if (issue.Heap) M.Rt.TheHeap.Size = *issue.Heap;
  Host.KeepScreensAtWaits(true);
  Go();
}

Run& Run::Go() {
  const ProgramStop stop = M.Run();
  ExitCode = stop.Code;
  Report = stop.Report;
  return *this;
}

}  // namespace qx::test
