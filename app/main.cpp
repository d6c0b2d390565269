// qx: the newsletter viewer in a real terminal, on the issue in the current
// folder, in a folder, or inside an archive.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/pack_run.h"
#include "app/viewer_run.h"
#include "messages/escape.h"
#include "platform/dos_names.h"

namespace {

// Whether a folder holds an issue: main.kvr or control.kvr in any case.
bool HoldsAnIssue(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return true;  // the viewer says why it cannot read it
  bool found = false;
  while (const dirent* e = ::readdir(dir))
    if (qx::IsIssueFile(e->d_name)) found = true;
  ::closedir(dir);
  return found;
}

int Refuse(const std::string& name, qx::Charset text, const char* why, int code) {
  const std::string shown = name.empty() ? "''" : qx::EscapeForTerminal(name, text);
  std::fprintf(stderr, "qx: %s: %s\n", shown.c_str(), why);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using qx::CommandLine;
  // The locale's character set: what may be written to the terminal.
  const qx::Charset text = qx::LocaleCharset();
  const CommandLine line = qx::ParseCommandLine(argc, argv, text);
  switch (line.What) {
    case CommandLine::Action::Help: std::fputs(qx::UsageText().c_str(), stdout); return 0;
    case CommandLine::Action::Version: std::fputs(qx::VersionText().c_str(), stdout); return 0;
    case CommandLine::Action::Refuse:
      std::fprintf(stderr, "qx: %s\nTry 'qx --help' for more.\n", line.Problem.c_str());
      return qx::ExitCode::Usage;
    case CommandLine::Action::View: break;
  }

  // The operand is looked at, and the terminal checked, before anything is
  // drawn, unpacked or created.
  bool isFolder = false;
  if (line.HasOperand) {
    struct stat st;
    if (::stat(line.Operand.c_str(), &st) != 0)
      return Refuse(line.Operand, text, std::strerror(errno), qx::ExitCode::NoOperand);
    isFolder = S_ISDIR(st.st_mode);
    const int fd = ::open(line.Operand.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (isFolder ? O_DIRECTORY : 0));
    if (fd < 0) return Refuse(line.Operand, text, std::strerror(errno), qx::ExitCode::NoOperand);
    ::close(fd);
    if (!isFolder && !S_ISREG(st.st_mode))
      return Refuse(line.Operand, text, "not a folder or an archive QX reads", qx::ExitCode::NoOperand);
    // A folder named for its issue must hold one: an empty control.kvr is
    // made only where QX is started without a name.
    if (isFolder && !HoldsAnIssue(line.Operand)) {
      std::fprintf(stderr, "qx: no issue found in %s\n", qx::EscapeForTerminal(line.Operand, text).c_str());
      return qx::ExitCode::NoOperand;
    }
  }
  std::string problem;
  if (!qx::TerminalUsable(problem)) {
    std::fprintf(stderr, "qx: %s\n", problem.c_str());
    return 1;
  }
  if (!line.HasOperand) return qx::RunViewer(text);
  if (isFolder) {
    if (::chdir(line.Operand.c_str()) != 0)
      return Refuse(line.Operand, text, std::strerror(errno), qx::ExitCode::NoOperand);
    return qx::RunViewer(text);
  }
  return qx::RunPack(line.Operand, text, [text] { return qx::RunViewer(text); });
}
