#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qx::test {

namespace {
long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}
}  // namespace

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

PtySession::PtySession(const PtyOptions& options) : screen_(options.Rows, options.Cols, !options.EightBit) {
  screen_.Feed(options.Preamble);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.Rows);
  ws.ws_col = static_cast<unsigned short>(options.Cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  if (options.Raw) {
    termios raw;
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
  }
  tcgetattr(slave_, &before_);
  emulate_ = options.Emulate;
  if (!options.TypeAhead.empty() && write(master_, options.TypeAhead.data(), options.TypeAhead.size()) !=
                                        static_cast<ssize_t>(options.TypeAhead.size()))
    throw std::runtime_error("type-ahead failed");
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  program_ = options.Program.empty() ? QX_BINARY : options.Program;

  // A session leader stands in for the shell: the program runs in a process
  // group of its own in the foreground, so job control (SIGTSTP) works as
  // in a real terminal. The leader ends as the program ended.
  int pidPipe[2], goPipe[2];
  if (pipe2(pidPipe, O_CLOEXEC) != 0 || pipe2(goPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  leader_ = fork();
  if (leader_ == 0) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    close(master_);
    const pid_t program = fork();
    if (program == 0) {
      if (options.NoControllingTerminal) {
        if (setsid() < 0) _exit(124);
      } else {
        setpgid(0, 0);
      }
      char go;
      if (read(goPipe[0], &go, 1) != 1) _exit(125);
      int in = slave_;
      if (options.StdinFromDevNull) in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(slave_, 1);
      dup2(errPipe[1], 2);
      if (chdir(options.Directory.c_str()) != 0) _exit(126);
      unsetenv("COLORTERM");
      unsetenv("NO_COLOR");
      unsetenv("ESCDELAY");
      setenv("TERM", "xterm", 1);
      // A UTF-8 locale, whatever the test's own is.
      for (const char* locale : {"LANG", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE"}) unsetenv(locale);
      setenv("LC_ALL", "C.UTF-8", 1);
      for (const std::string& e : options.Env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(program_.c_str())};
      for (const std::string& a : options.Args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program_.c_str(), argv.data());
      _exit(127);
    }
    signal(SIGHUP, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    if (!options.NoControllingTerminal) {
      setpgid(program, program);
      tcsetpgrp(slave_, program);
    }
    ssize_t ignored = write(pidPipe[1], &program, sizeof program);
    ignored = write(goPipe[1], "g", 1);
    (void)ignored;
    int status;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    const int sig = WTERMSIG(status);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    kill(getpid(), sig);
    _exit(128 + sig);
  }
  close(pidPipe[1]);
  close(goPipe[0]);
  close(goPipe[1]);
  if (read(pidPipe[0], &pid_, sizeof pid_) != static_cast<ssize_t>(sizeof pid_)) pid_ = -1;
  close(pidPipe[0]);
  close(errPipe[1]);
  errors_ = errPipe[0];
  fcntl(errors_, F_SETFL, O_NONBLOCK);
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtySession::~PtySession() {
  if (leader_ > 0 && status_ == -1) {
    if (pid_ > 0) kill(pid_, SIGKILL);
    kill(leader_, SIGKILL);
    waitpid(leader_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (errors_ >= 0) close(errors_);
}

bool PtySession::ReadSome(int timeoutMs) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[65536];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  std::string bytes(buf, static_cast<size_t>(n));
  output_ += bytes;
  if (emulate_) screen_.Feed(bytes);
  return true;
}

void PtySession::Send(const std::string& bytes) {
  ssize_t n = write(master_, bytes.data(), bytes.size());
  (void)n;
}

bool PtySession::SendAll(const std::string& bytes, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + sent, std::min<size_t>(bytes.size() - sent, 4096));
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (NowMs() >= deadline) return false;
    ReadSome(1);
  }
  return true;
}

int PtySession::InputPending() const {
  int n = 0;
  ioctl(slave_, FIONREAD, &n);
  return n;
}

long PtySession::ReadBytes() const {
  std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
  std::string field;
  long value = -1;
  while (io >> field >> value)
    if (field == "rchar:") return value;
  return -1;
}

bool PtySession::WaitForReadBytes(long total, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  while (ReadBytes() < total) {
    if (NowMs() >= deadline) return false;
    ReadSome(10);
  }
  return true;
}

bool PtySession::SendAndWaitUntilRead(const std::string& keys, int timeoutMs) {
  const long read = ReadBytes();
  return read >= 0 && SendAll(keys, timeoutMs) && WaitForReadBytes(read + static_cast<long>(keys.size()), timeoutMs);
}

bool PtySession::WaitFor(const std::function<bool(const VTermScreenView&)>& done, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  while (!done(screen_)) {
    const long left = deadline - NowMs();
    if (left <= 0) return false;
    ReadSome(static_cast<int>(left < 20 ? left : 20));
  }
  return true;
}

bool PtySession::WaitForOutput(const std::string& marker, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  for (;;) {
    const size_t found = output_.find(marker, searched_);
    if (found != std::string::npos) {
      searched_ = found + marker.size();
      return true;
    }
    if (output_.size() > marker.size()) searched_ = output_.size() - marker.size();
    const long left = deadline - NowMs();
    if (left <= 0) return false;
    ReadSome(static_cast<int>(left < 20 ? left : 20));
  }
}

bool PtySession::WaitForText(const std::string& utf8, int timeoutMs) {
  return WaitFor([&](const VTermScreenView& s) { return s.Contains(utf8); }, timeoutMs);
}

void PtySession::Pump(int ms) {
  const long deadline = NowMs() + ms;
  for (long left = ms; left > 0; left = deadline - NowMs()) ReadSome(static_cast<int>(left));
}

int PtySession::WaitExit(int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  for (;;) {
    int status;
    pid_t r = waitpid(leader_, &status, WNOHANG);
    if (r == leader_) {
      status_ = status;
      while (ReadSome(0)) {
      }
      return status;
    }
    if (NowMs() >= deadline) return -1;
    if (!ReadSome(10)) usleep(1000);
  }
}

void PtySession::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  screen_.Resize(rows, cols);
  ioctl(master_, TIOCSWINSZ, &ws);  // the kernel tells the program with SIGWINCH
}

void PtySession::Signal(int sig) { kill(pid_, sig); }

bool PtySession::Stopped() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string pid, name, state;
  stat >> pid >> name >> state;
  return state == "T";
}

void PtySession::CloseTerminal() {
  close(master_);
  master_ = -1;
  close(slave_);
  slave_ = -1;
}

std::string PtySession::Errors() {
  char buf[4096];
  ssize_t n;
  while ((n = read(errors_, buf, sizeof buf)) > 0) errorText_.append(buf, static_cast<size_t>(n));
  return errorText_;
}

termios PtySession::Settings() const {
  termios t{};
  tcgetattr(slave_ >= 0 ? slave_ : master_, &t);
  return t;
}

long ProcessStatus(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string label = field + ":";
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(label, 0) == 0) return std::stol(line.substr(label.size()));
  return -1;
}

}  // namespace qx::test
