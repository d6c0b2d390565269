#include "hosts/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/terminal/hand_back.h"
#include "hosts/terminal/signals.h"
#include "platform/runtime.h"

// The Linux console's speaker: a tone by ioctl. Elsewhere there is none, and
// a tone rings the bell instead.
#if defined(__linux__)
#include <linux/kd.h>
#endif

namespace qx {

namespace {
#if defined(__linux__)
bool SetSpeaker(int fd, int divisor) { return ::ioctl(fd, KIOCSOUND, divisor) == 0; }
#else
bool SetSpeaker(int, int) { return false; }
#endif

// A pipe whose ends close on exec and do not block: on Linux in one system
// call, where setting the flags after took six more before the first frame.
int MakeWakePipe(int fds[2]) {
#if defined(__linux__)
  return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK);
#else
  if (::pipe(fds) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
  }
  return 0;
#endif
}
}  // namespace

namespace {

// What the signal handlers need to hand the terminal back. Signal handlers
// can reach nothing else, so this one record is process-wide.
struct TerminalState {
  int In = -1, Out = -1;
  termios Saved{}, Raw{};
  volatile sig_atomic_t Active = 0;  // raw mode in force
  volatile sig_atomic_t Resized = 0, Continued = 0;
  // A handler has written to the wake-up pipe since the host last drained it.
  volatile sig_atomic_t Woken = 0;
  int WakeRead = -1, WakeWrite = -1;
  bool Speaker = false;
  // The bytes that reset the terminal's colours and modes and put the
  // cursor where the program left it; two buffers so a handler never sees
  // one half written.
  char Restore[2][96]{};
  volatile sig_atomic_t RestoreLen[2]{};
  volatile sig_atomic_t RestoreIndex = 0;
};
TerminalState state;

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void Wake() {
  state.Woken = 1;
  if (state.WakeWrite >= 0) {
    ssize_t ignored = ::write(state.WakeWrite, "", 1);
    (void)ignored;
  }
}

// Async-signal-safe: hands the terminal back; idempotent. SIGTTOU is held
// meanwhile: from a background group (the shell took the terminal back when
// the waiting qx died) the terminal then still takes the settings, where it
// would stop this process or, in an orphaned group, refuse them.
void RestoreTerminal() {
  if (!state.Active) return;
  state.Active = 0;
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &before);
  if (state.Speaker) SetSpeaker(state.Out, 0);
  // Only when the terminal takes output: a handler must never block.
  pollfd p{state.Out, POLLOUT, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
    int i = state.RestoreIndex;
    ssize_t ignored = ::write(state.Out, state.Restore[i], static_cast<size_t>(state.RestoreLen[i]));
    (void)ignored;
  }
  ::tcsetattr(state.In, TCSANOW, &state.Saved);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void TakeRaw() {
  if (state.Active) return;
  state.Active = 1;
  ::tcsetattr(state.In, TCSANOW, &state.Raw);
}

void SetHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

void OnFatalSignal(int sig) {
  const int saved = errno;
  RestoreTerminal();
  // Die of the same signal once this handler returns.
  SetHandler(sig, SIG_DFL, 0);
  ::raise(sig);
  errno = saved;
}

// SIGTSTP, and SIGTTIN and SIGTTOU (sent, or for a read or a mode change
// from the background): the terminal handed back, then stopped by the same
// signal.
void OnStop(int sig) {
  const int saved = errno;
  RestoreTerminal();
  SetHandler(sig, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  // Continued.
  SetHandler(sig, OnStop, SA_RESTART);
  TakeRaw();
  state.Continued = 1;
  Wake();
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  // After a stop that could not be caught, the shell may have changed the modes.
  if (state.Active) ::tcsetattr(state.In, TCSANOW, &state.Raw);
  state.Continued = 1;
  Wake();
  errno = saved;
}

void OnResize(int) {
  const int saved = errno;
  state.Resized = 1;
  Wake();
  errno = saved;
}

void InstallHandlers() {
  ForEachEndingSignal([](int sig) { SetHandler(sig, OnFatalSignal, 0); });
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) SetHandler(sig, OnStop, SA_RESTART);
  SetHandler(SIGCONT, OnContinue, SA_RESTART);
  SetHandler(SIGWINCH, OnResize, SA_RESTART);
}

void RemoveHandlers() {
  ForEachEndingSignal([](int sig) { SetHandler(sig, SIG_DFL, 0); });
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) SetHandler(sig, SIG_DFL, 0);
  SetHandler(SIGCONT, SIG_DFL, 0);
  SetHandler(SIGWINCH, SIG_DFL, 0);
}

// Whether Fd is this process's controlling terminal: the kernel gives the
// foreground group of that one only. (/dev/tty cannot tell: it is a device
// of its own, whatever terminal it stands for.)
bool IsControllingTerminal(int fd) { return ::tcgetpgrp(fd) != -1; }

ColourDepth DepthFromEnvironment() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour && *noColour) return ColourDepth::Monochrome;
  const char* colourTerm = std::getenv("COLORTERM");
  if (colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0))
    return ColourDepth::TrueColour;
  return ColourDepth::Standard16;
}

uint32_t EscDelayFromEnvironment() {
  const char* text = std::getenv("ESCDELAY");
  if (!text || !*text) return KeyDecoder::DefaultEscDelayMs;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  if (*end != '\0' || ms < 0) return KeyDecoder::DefaultEscDelayMs;
  return static_cast<uint32_t>(ms > 10000 ? 10000 : ms);
}

}  // namespace

bool TerminalHost::Usable(std::string& problem) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    problem = "standard input and output must be a terminal";
    return false;
  }
  // These names promise nothing beyond printing a line (an unset TERM is taken as xterm).
  const char* term = std::getenv("TERM");
  if (term && (std::strcmp(term, "dumb") == 0 || std::strcmp(term, "unknown") == 0)) {
    problem = std::string("this terminal (TERM=") + term + ") cannot place the cursor, and QX needs one that can";
    return false;
  }
  return true;
}

std::unique_ptr<TerminalHost> TerminalHost::Open(ScreenModel& screen, Charset charset, std::string& problem) {
  // The handlers' record describes one terminal held by one host.
  if (state.In >= 0) {
    problem = "the terminal is already held by this program";
    return nullptr;
  }
  if (!Usable(problem)) return nullptr;
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    problem = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  int wake[2];
  if (MakeWakePipe(wake) != 0) {
    problem = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  state.In = STDIN_FILENO;
  // Only the controlling terminal's resizes are signalled.
  const bool controlling = IsControllingTerminal(STDIN_FILENO);
  state.Out = STDOUT_FILENO;
  state.Saved = saved;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  state.Raw = raw;
  state.WakeRead = wake[0];
  state.WakeWrite = wake[1];
  state.RestoreLen[0] = 0;
  state.RestoreLen[1] = 0;
  InstallHandlers();
  // TCSANOW: keys typed before the start stay in the input queue.
  TakeRaw();
  // The Linux console's speaker answers its tone request; other terminals refuse it.
  state.Speaker = SetSpeaker(STDOUT_FILENO, 0);

  auto host = std::unique_ptr<TerminalHost>(new TerminalHost(screen, charset));
  host->sizeEachFrame_ = !controlling;
  host->UpdateRestoreSequence();
  return host;
}

TerminalHost::TerminalHost(ScreenModel& screen, Charset charset)
    : screen_(screen),
      writer_(DepthFromEnvironment(), charset),
      decoder_(keyboard_, FamilyFromTerm(std::getenv("TERM")), EscDelayFromEnvironment()),
      charset_(charset) {
  QuerySize();
  lastPresent_ = NowMs();
}

TerminalHost::~TerminalHost() { Finish(); }

void TerminalHost::TerminalGone() {
  gone_ = true;
  throw ProgramStop{128 + SIGHUP, {}, {}};
}

bool TerminalHost::WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(state.Out, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{state.Out, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

void TerminalHost::UpdateRestoreSequence(int row, int column) {
  // After nearly every frame the cursor is where it was: the sequence stands.
  if (row == restoreRow_ && column == restoreColumn_) return;
  restoreRow_ = row;
  restoreColumn_ = column;
  const int next = 1 - state.RestoreIndex;
  // The colours and modes as the writer keeps them, which are the
  // terminal's defaults, and the cursor where the program left it. Put
  // together by hand: snprintf's code and tables cost pages of the C
  // library faulted in before the first frame for this alone.
  static_assert(sizeof HandBack - 1 + sizeof "\x1b[-2147483648;-2147483648H" - 1 <= sizeof state.Restore[0]);
  char* const start = state.Restore[next];
  char* const end = start + sizeof state.Restore[next];
  char* p = std::copy_n(HandBack, sizeof HandBack - 1, start);
  *p++ = '\x1b';
  *p++ = '[';
  p = std::to_chars(p, end, row + 1).ptr;
  *p++ = ';';
  p = std::to_chars(p, end, column + 1).ptr;
  *p++ = 'H';
  state.RestoreLen[next] = static_cast<int>(p - start);
  state.RestoreIndex = next;
}

void TerminalHost::QuerySize() {
  winsize ws;
  if (::ioctl(state.Out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns_ = ws.ws_col;
    rows_ = ws.ws_row;
  } else {
    columns_ = NeededColumns;
    rows_ = NeededRows;
  }
}

void TerminalHost::HandleEvents() {
  // Every frame asks; only after a signal is there anything to read (a
  // signal that comes after this test leaves the pipe readable for the next poll).
  if (!state.Woken) return;
  state.Woken = 0;
  char drain[64];
  while (::read(state.WakeRead, drain, sizeof drain) > 0) {
  }
  if (state.Resized) {
    state.Resized = 0;
    QuerySize();
    writer_.Invalidate();
  }
  if (state.Continued) {
    state.Continued = 0;
    QuerySize();
    writer_.Invalidate();
    modesPending_ = true;
  }
}

void TerminalHost::WriteNotice() {
  const char* by = charset_ == Charset::Utf8 ? "\u00d7" : "x";
  // The modes first, and bracketed paste on when it is due: a paste at the notice is dropped whole too.
  char notice[400];
  std::snprintf(notice, sizeof notice,
                "%s%s\x1b[0m\x1b[H\x1b[2JQX shows a screen of %d %s %d, and this window is %d %s %d.\r\n"
                "Make this window at least %d %s %d, or press Ctrl-C to leave.%s",
                ModeReset, modesPending_ ? "\x1b[?2004h" : "", NeededColumns, by, NeededRows, columns_, by, rows_,
                NeededColumns, by, NeededRows,
                OneRowShort() ? "\r\nOr press Enter to read it one row short, without its title row." : "");
  modesPending_ = false;
  if (!WriteAll(notice)) TerminalGone();
  // A signal's way out leaves the notice, the cursor on the line below it.
  UpdateRestoreSequence(OneRowShort() ? 3 : 2, 0);
}

void TerminalHost::HoldUntilLargeEnough() {
  // Keys already typed when the notice appears are type-ahead: they stay
  // for the viewer. Keys typed at the notice are read by a decoder of their
  // own: Ctrl-C, q and ESC leave, Enter one row short takes the screen
  // without its top row, every other key is dropped.
  if (Shown()) return;
  for (int reads = 0; reads < 16 && (PollInput(0) & Input); ++reads) {
  }
  Keyboard noticeKeys;
  KeyDecoder atNotice(noticeKeys, FamilyFromTerm(std::getenv("TERM")), EscDelayFromEnvironment());
  int shownColumns = -1, shownRows = -1;
  while (!Shown()) {
    if (columns_ != shownColumns || rows_ != shownRows || !noticeShown_) {
      WriteNotice();
      noticeShown_ = true;
      shownColumns = columns_;
      shownRows = rows_;
    }
    int timeout = atNotice.MsUntilDeadline(NowMs());
    if (sizeEachFrame_ && (timeout < 0 || timeout > 250)) timeout = 250;
    if (PollInput(timeout, -1, &atNotice) & Woken) noticeShown_ = false;  // a continue: shown again
    atNotice.Expire(NowMs());
    while (noticeKeys.KeyWaiting()) {
      const int key = noticeKeys.TakeKey();
      if (key == 3 || key == 'q' || key == 'Q' || key == 27) LeaveAtNotice(key);
      if ((key == '\r' || key == '\n') && OneRowShort()) shortChosen_ = true;
    }
    if (sizeEachFrame_) QuerySize();
  }
  noticeShown_ = false;
  writer_.Invalidate();
}

void TerminalHost::LeaveAtNotice(int key) {
  char note[160];
  std::snprintf(note, sizeof note, "left by %s at the notice: this window is %d x %d, and QX needs %d x %d",
                key == 3    ? "Ctrl-C"
                : key == 27 ? "ESC"
                            : "q",
                columns_, rows_, NeededColumns, NeededRows);
  endNote_ = note;
  throw ProgramStop{1, {}, {}};
}

bool TerminalHost::WriteFrame() {
  frame_.clear();
  if (modesPending_) {
    // The modes the writer expects; a paste is to arrive bracketed, so that it can be dropped whole.
    frame_ += ModeReset;
    frame_ += "\x1b[?2004h";
    modesPending_ = false;
  }
  // One bell a frame, for the document's bells and the keys the keyboard refused alike.
  const bool keyboardBell = keyboard_.TakeBell();
  if (pendingBell_ || keyboardBell) {
    frame_ += '\a';
    pendingBell_ = false;
  }
  writer_.Render(screen_, frame_);
  screen_.Hints.Clear();
  const bool written = frame_.empty() || WriteAll(frame_);
  UpdateRestoreSequence();
  return written;
}

void TerminalHost::Present() {
  if (gone_) return;
  HandleEvents();
  if (sizeEachFrame_) {
    const int columns = columns_, rows = rows_;
    QuerySize();
    if (columns != columns_ || rows != rows_) writer_.Invalidate();
  }
  HoldUntilLargeEnough();
  writer_.HideTopRows(LargeEnough() ? 0 : 1);
  if (!WriteFrame()) TerminalGone();
  lastPresent_ = NowMs();
}

unsigned TerminalHost::PollInput(int timeoutMs, int file, KeyDecoder* keys) {
  pollfd p[3] = {{state.In, POLLIN, 0}, {state.WakeRead, POLLIN, 0}, {file, POLLIN, 0}};
  int n = ::poll(p, file >= 0 ? 3 : 2, timeoutMs);
  if (n <= 0) return Nothing;
  unsigned polled = Nothing;
  if (p[0].revents & POLLIN) {
    uint8_t bytes[4096];
    ssize_t got = ::read(state.In, bytes, sizeof bytes);
    if (got > 0) {
      // A key that finds the keyboard buffer full is refused, and the next frame rings the bell.
      (keys ? *keys : decoder_).Feed(bytes, static_cast<size_t>(got), NowMs());
      polled |= Input;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      TerminalGone();
    }
  } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    TerminalGone();
  }
  if (p[1].revents & POLLIN) {
    HandleEvents();
    polled |= Woken;
  }
  // The file is ready, at its end, or failing: its read will tell.
  if (file >= 0 && p[2].revents != 0) polled |= FileReady;
  return polled;
}

bool TerminalHost::KeyAvailable() {
  if (keyboard_.KeyWaiting()) return true;
  // Most polls only count: no clock, no system call (see Keyboard's pacing).
  if (!keyboard_.CountPoll()) return false;
  uint64_t now = NowMs();
  if (FrameDue(now)) {
    // Sending a frame may wait for the terminal: then look at it.
    Present();
    keyboard_.WaitEnded();
    now = NowMs();
  }
  if (keyboard_.Look(now)) PollInput(0);
  decoder_.Expire(now);
  return keyboard_.KeyWaiting();
}

uint32_t TerminalHost::PollQuietly(uint32_t wanted) {
  // The polls KeyAvailable would make: those that only count, and those
  // that read the clock and find nothing to do (the same millisecond as the
  // last look, no frame due, no escape waiting for its timeout). The first
  // that would do anything else is left to KeyAvailable.
  if (keyboard_.KeyWaiting()) return 0;
  uint32_t made = 0;
  for (;;) {
    const uint32_t counted = std::min(keyboard_.QuietPolls(), wanted - made);
    keyboard_.SkipPolls(counted);
    made += counted;
    if (made == wanted) return made;
    const uint64_t now = NowMs();
    if (FrameDue(now) || keyboard_.WouldLook(now) || decoder_.MsUntilDeadline(now) >= 0) return made;
    keyboard_.CountPoll();
    ++made;
  }
}

int TerminalHost::ReadKey() {
  for (;;) {
    if (keyboard_.KeyWaiting()) {
      keyboard_.WaitEnded();
      return keyboard_.TakeKey();
    }
    Present();
    decoder_.Expire(NowMs());
    if (keyboard_.KeyWaiting()) continue;
    PollInput(decoder_.MsUntilDeadline(NowMs()));
    decoder_.Expire(NowMs());
  }
}

void TerminalHost::Sleep(uint16_t ms) {
  Present();
  // Keys typed meanwhile are read into the keyboard buffer, where they wait
  // (and one that finds it full is refused, with a bell at once).
  const uint64_t deadline = NowMs() + ms;
  for (uint64_t now = NowMs(); now < deadline; now = NowMs()) {
    int timeout = static_cast<int>(deadline - now);
    const int escape = decoder_.MsUntilDeadline(now);
    if (escape >= 0 && escape < timeout) timeout = escape;
    const unsigned polled = PollInput(timeout);
    decoder_.Expire(NowMs());
    if (polled & Woken || pendingBell_ || keyboard_.BellDue()) Present();
  }
  keyboard_.WaitEnded();
}

bool TerminalHost::WaitUntilReadable(int fd, FileWait until) {
  // Keys are read into the keyboard buffer meanwhile; the watch takes an
  // ESC out of them (a lone one once the ESC delay has passed).
  if (until == FileWait::ForFileOrEsc) keyboard_.WatchForEsc();
  bool ready = false;
  while (!ready && !keyboard_.EscTaken) {
    Present();
    ready = PollInput(decoder_.MsUntilDeadline(NowMs()), fd) & FileReady;
    decoder_.Expire(NowMs());
  }
  keyboard_.WaitEnded();
  // An ESC taken together with the file's readiness still ends the wait first.
  return !keyboard_.EndEscWatch();
}

void TerminalHost::ToneOn(uint16_t hz) {
  if (state.Speaker)
    SetSpeaker(state.Out, 1193180 / hz);
  else
    pendingBell_ = true;  // one bell for each tone that starts
}

void TerminalHost::ToneOff() {
  if (state.Speaker) SetSpeaker(state.Out, 0);
}

void TerminalHost::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!gone_ && Shown() && !WriteFrame()) gone_ = true;
  if (!gone_ && noticeShown_) {
    // Left at the notice: it goes, and the shell's prompt takes the top row.
    WriteAll("\x1b[0m\x1b[H\x1b[2J");
    UpdateRestoreSequence(0, 0);
  }
  RestoreTerminal();
  RemoveHandlers();
  ::close(state.WakeRead);
  ::close(state.WakeWrite);
  state.WakeRead = state.WakeWrite = -1;
  state.In = state.Out = -1;
}

void TerminalHost::EndAsSignalled() {
  if (!gone_) return;
  SetHandler(SIGHUP, SIG_DFL, 0);
  ::raise(SIGHUP);
}

}  // namespace qx
