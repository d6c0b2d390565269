#include "app/viewer_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "hosts/terminal/terminal_host.h"
#include "messages/escape.h"
#include "platform/dos_names.h"
#include "viewer/viewer.h"

namespace qx {

namespace {

// Whether the control file ends a line with LF alone, which it
// reads, as DOS did, as no line end at all: its maker is told after the run.
bool ControlFileHasBareLineFeeds() {
  const int fd = ::open(FindDosName("control.kvr").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool bare = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    char before = 0;
    ssize_t n;
    while (!bare && (n = ::read(fd, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n && !bare; ++i) {
        bare = buf[i] == '\n' && before != '\r';
        before = buf[i];
      }
    }
  }
  ::close(fd);
  return bare;
}

}  // namespace

bool TerminalUsable(std::string& problem) { return TerminalHost::Usable(problem); }

int RunViewer(Charset text) {
  ScreenModel screen;
  std::string problem;
  auto host = TerminalHost::Open(screen, text, problem);
  if (!host) {
    std::fprintf(stderr, "qx: %s\n", problem.c_str());
    return 1;
  }
  Machine machine(screen, *host);
  const ProgramStop stop = machine.Run();
  // Hands the terminal back with the final screen in place, then reports.
  host->Finish();
  if (!host->EndNote().empty()) std::fprintf(stderr, "qx: %s\n", host->EndNote().c_str());
  if (!stop.Report.empty()) {
    std::string report = stop.Report;
    // The report ends in CR LF, as DOS wrote it; a terminal handed back
    // turns LF into CR LF itself, so there it ends in LF alone.
    termios settings;
    if (report.size() >= 2 && report.compare(report.size() - 2, 2, "\r\n") == 0 &&
        ::tcgetattr(STDOUT_FILENO, &settings) == 0 && (settings.c_oflag & OPOST) && (settings.c_oflag & ONLCR))
      report.erase(report.size() - 2, 1);
    ssize_t ignored = ::write(STDOUT_FILENO, report.data(), report.size());
    (void)ignored;
    // Then, in words, what failed on which file: the report alone names only a code.
    if (!stop.Explanation.empty()) std::fprintf(stderr, "qx: %s\n", EscapeForTerminal(stop.Explanation, text).c_str());
  }
  if (ControlFileHasBareLineFeeds())
    std::fputs(
        "qx: control.kvr ends its lines with LF alone, which QX reads, as DOS did, as one long line: "
        "each name needs CR LF after it\n",
        stderr);
  host->EndAsSignalled();
  return stop.Code;
}

}  // namespace qx
