#include "app/viewer_run.h"

#include <unistd.h>

#include <cstdio>

#include "hosts/terminal/terminal_host.h"
#include "messages/escape.h"
#include "viewer/viewer.h"

namespace qx {

bool TerminalUsable(std::string& problem) { return TerminalHost::Usable(problem); }

int RunViewer(TerminalText text) {
  ScreenModel screen;
  std::string problem;
  auto host = TerminalHost::Open(screen, text == TerminalText::Utf8 ? Charset::Utf8 : Charset::Ascii, problem);
  if (!host) {
    std::fprintf(stderr, "qx: %s\n", problem.c_str());
    return 1;
  }
  Machine machine(screen, *host);
  ProgramStop stop;
  try {
    machine.View.Run();
  } catch (const ProgramStop& s) {
    stop = s;
  }
  // Hands the terminal back with the final screen in place, then reports.
  host->Finish();
  if (!host->EndNote().empty()) std::fprintf(stderr, "qx: %s\n", host->EndNote().c_str());
  if (!stop.Report.empty()) {
    ssize_t ignored = ::write(STDOUT_FILENO, stop.Report.data(), stop.Report.size());
    (void)ignored;
    // Then, in words, what failed on which file: the report alone names only a code.
    if (!stop.Explanation.empty()) std::fprintf(stderr, "qx: %s\n", EscapeForTerminal(stop.Explanation).c_str());
  }
  host->EndAsSignalled();
  return stop.Code;
}

}  // namespace qx
