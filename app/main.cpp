// qx: the newsletter viewer in a real terminal.
#include <unistd.h>

#include <cstdio>

#include "hosts/terminal/terminal_host.h"
#include "viewer/viewer.h"

int main() {
  qx::ScreenModel screen;
  std::string problem;
  auto host = qx::TerminalHost::Open(screen, problem);
  if (!host) {
    std::fprintf(stderr, "qx: %s\n", problem.c_str());
    return 1;
  }
  qx::Machine machine(screen, *host);
  qx::ProgramStop stop;
  try {
    machine.View.Run();
  } catch (const qx::ProgramStop& s) {
    stop = s;
  }
  // Hands the terminal back with the final screen in place, then reports.
  host->Finish();
  if (!stop.Report.empty()) {
    ssize_t ignored = ::write(STDOUT_FILENO, stop.Report.data(), stop.Report.size());
    (void)ignored;
  }
  host->EndAsSignalled();
  return stop.Code;
}
