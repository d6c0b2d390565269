#include "app/pack_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/command_line.h"
#include "hosts/terminal/hand_back.h"
#include "hosts/terminal/signals.h"
#include "messages/escape.h"

namespace qx {

namespace {

// The child being waited for; the forwarding handler reads it.
volatile sig_atomic_t waitedFor = 0;

constexpr bool IsFault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS ||
         sig == SIGABRT;
}

// A signal that would end this process while it waits goes to the child
// instead: the child ends by it, and this process then tidies and ends
// alike. A fault of this process's own (the kernel's, si_code > 0) is left
// to end it: forwarding would not end the fault. A stop is passed on too,
// so the viewer hands the terminal back, and this process stops with it.
void Forward(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  if (IsFault(sig) && info && info->si_code > 0) {
    ::signal(sig, SIG_DFL);
    errno = saved;
    return;
  }
  if (waitedFor > 0) ::kill(static_cast<pid_t>(waitedFor), sig);
  if (sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) ::raise(SIGSTOP);
  errno = saved;
}

void SetForwarding(bool on) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  if (on) {
    sa.sa_sigaction = Forward;
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
  } else {
    sa.sa_handler = SIG_DFL;
  }
  sigemptyset(&sa.sa_mask);
  ForEachEndingSignal([&sa](int sig) { ::sigaction(sig, &sa, nullptr); });
  // Not SIGCONT: the shell continues the whole group, and a continue passed
  // on late could start again a viewer stopped since.
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) ::sigaction(sig, &sa, nullptr);
}

// A child that ends with this process: when the parent dies first (kill -9,
// say), the kernel sends it Sig. The parent may have died before the call.
void EndWithParent(pid_t parent, int sig) {
  ::prctl(PR_SET_PDEATHSIG, sig);
  if (::getppid() != parent) ::raise(sig);
}

// Hands the terminal back after the viewer was killed before it could: its
// settings, and the colours and modes, with the cursor below the screen.
void HandBackTerminal(const termios* settings) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &before);
  if (::isatty(STDOUT_FILENO)) {
    std::string bytes = HandBack;
    bytes += "\x1b[999;1H\r\n";
    ssize_t ignored = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    (void)ignored;
  }
  if (settings) ::tcsetattr(STDIN_FILENO, TCSANOW, settings);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

int WaitFor(pid_t child) {
  waitedFor = child;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  waitedFor = 0;
  return status;
}

[[noreturn]] void EndBySignal(int sig) {
  SetForwarding(false);
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

void Remove(const std::string& folder, Charset text) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec)
    std::fprintf(stderr, "qx: cannot remove the temporary folder %s: %s\n", EscapeForTerminal(folder, text).c_str(),
                 ec.message().c_str());
}

// A process of its own that makes the temporary folder and removes it once
// every process holding the guard pipe's other end has ended: this one,
// the helper and the viewer. So the folder goes whichever of them lives
// longest, this one killed by -9 included (even before it learns the
// folder's name), and no signal handler ever deletes files. It leaves the
// terminal's session, so no key or hangup ends it first.
struct Sweeper {
  int Guard = -1;      // kept open, not closed on exec, to the end of this process
  std::string Folder;  // made; empty when it could not be
  int Error = 0;       // why not
};

Sweeper StartSweeper(const std::string& root) {
  Sweeper s;
  int guard[2], answer[2];
  if (::pipe(guard) != 0) {
    s.Error = errno;
    return s;
  }
  if (::pipe(answer) != 0) {
    s.Error = errno;
    ::close(guard[0]);
    ::close(guard[1]);
    return s;
  }
  ::fcntl(guard[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(answer[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(answer[1], F_SETFD, FD_CLOEXEC);
  // Forked twice: no child of this process but the helper and the viewer.
  const pid_t first = ::fork();
  if (first == 0) {
    if (::fork() != 0) ::_exit(0);
    ::close(guard[1]);
    ::close(answer[0]);
    ::setsid();
    std::string folder = root + "/qx-XXXXXX";
    const bool made = ::mkdtemp(folder.data()) != nullptr;
    const std::string said = made ? folder : std::string(1, '\0') + std::to_string(errno);
    ssize_t ignored = ::write(answer[1], said.data(), said.size());
    (void)ignored;
    ::close(answer[1]);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (!made) ::_exit(0);
    char byte;
    for (;;) {
      const ssize_t n = ::read(guard[0], &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ::_exit(0);
  }
  ::close(guard[0]);
  ::close(answer[1]);
  if (first < 0) {
    s.Error = errno;
    ::close(guard[1]);
    ::close(answer[0]);
    return s;
  }
  while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::string said;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(answer[0], buf, sizeof buf);
    if (n > 0) {
      said.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(answer[0]);
  s.Guard = guard[1];
  if (!said.empty() && said[0] != '\0') {
    s.Folder = said;
  } else {
    s.Error = said.size() > 1 ? std::atoi(said.c_str() + 1) : EIO;
  }
  return s;
}

std::string TemporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// The helper's answer: the issue's folder under the temporary one, and what was skipped.
struct Unpacked {
  int Status = 0;
  std::string IssueFolder, Skipped;
};

Unpacked Unpack(const std::string& helper, const std::string& pack, const std::string& folder, Charset text) {
  Unpacked result;
  int out[2];
  if (::pipe(out) != 0) {
    result.Status = -1;
    return result;
  }
  // Only the helper's standard output is the pipe's end; the viewer never holds it.
  ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(out[1], F_SETFD, FD_CLOEXEC);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    SetForwarding(false);
    // Nobody is left to read the result: the sweeper removes what was made.
    EndWithParent(parent, SIGKILL);
    ::dup2(out[1], STDOUT_FILENO);
    const char* args[] = {"qx-unpack", "--", pack.c_str(), folder.c_str(), nullptr};
    ::execv(helper.c_str(), const_cast<char* const*>(args));
    std::fprintf(stderr, "qx: cannot run %s: %s\n", EscapeForTerminal(helper, text).c_str(), std::strerror(errno));
    ::_exit(ExitCode::NoOperand);
  }
  ::close(out[1]);
  if (child < 0) {
    ::close(out[0]);
    result.Status = -1;
    return result;
  }
  waitedFor = child;
  std::string answer;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0) {
      answer.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  result.Status = WaitFor(child);
  const size_t end = answer.find('\0');
  if (end != std::string::npos) {
    result.IssueFolder = answer.substr(0, end);
    const size_t next = answer.find('\0', end + 1);
    result.Skipped = answer.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
  }
  return result;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> UnpackHelperPlaces() {
  std::vector<std::string> places;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string dir = Directory(std::string(self, static_cast<size_t>(n)));
    places.push_back(dir + "/qx-unpack");
    places.push_back(dir + "/../libexec/qx/qx-unpack");
  }
  places.push_back(std::string(QX_LIBEXEC_DIR) + "/qx-unpack");
  return places;
}

std::optional<std::string> UnpackHelperPath() {
  for (const std::string& p : UnpackHelperPlaces())
    if (::access(p.c_str(), X_OK) == 0) return p;
  return std::nullopt;
}

int RunPack(const std::string& pack, Charset text, const std::function<int()>& viewer) {
  const std::optional<std::string> helper = UnpackHelperPath();
  if (!helper) {
    std::string places;
    for (const std::string& p : UnpackHelperPlaces())
      places += (places.empty() ? "" : ", ") + EscapeForTerminal(p, text);
    std::fprintf(stderr, "qx: cannot read %s: its unpacking helper qx-unpack is in none of %s\n",
                 EscapeForTerminal(pack, text).c_str(), places.c_str());
    return ExitCode::NoHelper;
  }
  // The guard is kept open to the end of this process: its close is the sweeper's word.
  const Sweeper sweeper = StartSweeper(TemporaryRoot());
  if (sweeper.Folder.empty()) {
    std::fprintf(stderr, "qx: cannot make a temporary folder in %s: %s\n",
                 EscapeForTerminal(TemporaryRoot(), text).c_str(), std::strerror(sweeper.Error));
    return ExitCode::CannotUnpack;
  }
  const std::string& folder = sweeper.Folder;
  SetForwarding(true);
  const Unpacked unpacked = Unpack(*helper, pack, folder, text);
  if (unpacked.Status != 0) {
    Remove(folder, text);
    if (unpacked.Status > 0 && WIFSIGNALED(unpacked.Status)) EndBySignal(WTERMSIG(unpacked.Status));
    SetForwarding(false);
    if (unpacked.Status > 0 && WIFEXITED(unpacked.Status)) {
      // The helper has said what went wrong; its own codes for a fault of
      // its output or its call mean this pack could not be unpacked here.
      const int code = WEXITSTATUS(unpacked.Status);
      return code == ExitCode::BadPack || code == ExitCode::NoOperand ? code : ExitCode::CannotUnpack;
    }
    std::fprintf(stderr, "qx: cannot unpack %s: %s\n", EscapeForTerminal(pack, text).c_str(), std::strerror(errno));
    return ExitCode::CannotUnpack;
  }

  // The terminal's settings, to hand back should the viewer be killed
  // before it can do so itself.
  termios before;
  const bool haveSettings = ::tcgetattr(STDIN_FILENO, &before) == 0;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    SetForwarding(false);
    // Ends as a hung-up terminal ends it, handing the terminal back.
    EndWithParent(parent, SIGHUP);
    const std::string issue = folder + "/" + unpacked.IssueFolder;
    if (::chdir(issue.c_str()) != 0) {
      std::fprintf(stderr, "qx: cannot enter %s: %s\n", EscapeForTerminal(issue, text).c_str(), std::strerror(errno));
      ::_exit(ExitCode::BadPack);
    }
    ::_exit(viewer());
  }
  int status = child > 0 ? WaitFor(child) : -1;
  Remove(folder, text);
  if (!unpacked.Skipped.empty()) std::fprintf(stderr, "qx: %s\n", unpacked.Skipped.c_str());
  if (child < 0) {
    std::fprintf(stderr, "qx: cannot start the viewer: %s\n", std::strerror(errno));
    SetForwarding(false);
    return ExitCode::BadPack;
  }
  if (WIFSIGNALED(status)) {
    HandBackTerminal(haveSettings ? &before : nullptr);
    EndBySignal(WTERMSIG(status));
  }
  SetForwarding(false);
  return WIFEXITED(status) ? WEXITSTATUS(status) : ExitCode::BadPack;
}

}  // namespace qx
