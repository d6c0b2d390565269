#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

PtySession::PtySession(const PtyOptions& options) : screen_(options.Rows, options.Cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.Rows);
  ws.ws_col = static_cast<unsigned short>(options.Cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  tcgetattr(slave_, &before_);
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string program = options.Program.empty() ? QX_BINARY : options.Program;

  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    int in = slave_;
    if (options.StdinFromDevNull) in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(slave_, 1);
    dup2(errPipe[1], 2);
    close(master_);
    if (chdir(options.Directory.c_str()) != 0) _exit(126);
    unsetenv("COLORTERM");
    unsetenv("NO_COLOR");
    unsetenv("ESCDELAY");
    setenv("TERM", "xterm", 1);
    for (const std::string& e : options.Env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : options.Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  errors_ = errPipe[0];
  fcntl(errors_, F_SETFL, O_NONBLOCK);
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtySession::~PtySession() {
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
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
  screen_.Feed(bytes);
  return true;
}

void PtySession::Send(const std::string& bytes) {
  ssize_t n = write(master_, bytes.data(), bytes.size());
  (void)n;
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
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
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

}  // namespace qx::test
