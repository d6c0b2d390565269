#pragma once
// Runs the built qx in a pseudo-terminal whose far side is libvterm, types
// keys as a terminal sends them, and watches the emulated screen.
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

#include "support/vterm_screen.h"

namespace qx::test {

struct PtyOptions {
  std::string Directory;         // where qx runs
  std::vector<std::string> Env;  // NAME=value, over TERM=xterm, LC_ALL=C.UTF-8, no colour variables
  int Rows = 25, Cols = 80;
  bool StdinFromDevNull = false;
  std::vector<std::string> Args;       // extra arguments, after the program name
  std::string Program;                 // default: the built qx
  bool Raw = false;                    // the terminal in raw mode before the start (as for cat)
  bool Emulate = true;                 // feed the output to the emulator, or only drain it
  std::string TypeAhead;               // typed into the terminal before the program starts
  bool NoControllingTerminal = false;  // the program in a session of its own: no resize is signalled to it
  bool EightBit = false;               // the emulator in 8-bit mode: bytes 80h-9Fh are C1 controls
  std::string Preamble;                // fed to the emulator before the program starts (an earlier program's output)
};

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void Send(const std::string& bytes);
  // Sends all of Bytes however slowly the program reads them, reading its
  // output meanwhile; false when the time is up first.
  bool SendAll(const std::string& bytes, int timeoutMs = 20000);
  // Bytes sent that the program has not read yet. A key just sent may not
  // have reached the program's side yet either: see WaitForReadBytes.
  int InputPending() const;
  // The bytes the program has read so far from anything (its /proc io
  // count), and a wait, reading its output meanwhile, until that count is at
  // least Total: with nothing else to read, proof that a key was read.
  long ReadBytes() const;
  bool WaitForReadBytes(long total, int timeoutMs = 5000);
  // Sends all of Keys and waits until the program has read them all (by
  // its io count): false when the count cannot be read or the time is up.
  bool SendAndWaitUntilRead(const std::string& keys, int timeoutMs = 20000);
  // Feeds output to the emulator until Done holds or the time is up.
  bool WaitFor(const std::function<bool(const VTermScreenView&)>& done, int timeoutMs = 5000);
  bool WaitForText(const std::string& utf8, int timeoutMs = 5000);
  // Drains output until Marker appears in it (without the emulator).
  bool WaitForOutput(const std::string& marker, int timeoutMs = 5000);
  // Reads output for a while.
  void Pump(int ms);
  // Waits for the program to end; its wait status, or -1 when it did not end in time.
  int WaitExit(int timeoutMs = 5000);
  void Resize(int rows, int cols);
  void Signal(int sig);
  // The program is stopped (job control).
  bool Stopped() const;
  // The far side goes away: the terminal hangs up.
  void CloseTerminal();

  VTermScreenView& Screen() { return screen_; }
  const std::string& Output() const { return output_; }
  std::string Errors();
  // The terminal settings now, and as they were before the program started.
  termios Settings() const;
  const termios& SettingsBefore() const { return before_; }
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome(int timeoutMs);
  int master_ = -1, slave_ = -1, errors_ = -1;
  bool emulate_ = true;
  size_t searched_ = 0;
  pid_t pid_ = -1;     // the program
  pid_t leader_ = -1;  // its session leader, which ends as it ended
  std::string program_;
  int status_ = -1;
  termios before_{};
  VTermScreenView screen_;
  std::string output_, errorText_;
};

// Same terminal settings, as stty -g would tell them apart.
bool SameSettings(const termios& a, const termios& b);

// A number that /proc/PID/status gives a process (VmRSS and VmHWM in KiB,
// voluntary_ctxt_switches); -1 when it cannot be read.
long ProcessStatus(pid_t pid, const std::string& field);

}  // namespace qx::test
