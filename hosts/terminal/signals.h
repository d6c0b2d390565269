#pragma once
// The signals whose default action ends the process: the ones a program
// that changes the terminal must catch to hand it back first.
#include <signal.h>

namespace qx {

// Whether Sig, left to its default action, ends the process. Of the
// standard signals, those that stop, continue or are ignored by default do
// not; KILL and STOP end or stop it but cannot be caught. Every other one
// ends it, and so does every real-time signal.
constexpr bool EndsTheProcess(int sig) {
  switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH: return false;
    default: return true;
  }
}

// Calls Each for every signal that can be caught and ends the process by
// default, the whole real-time range included. The C library keeps a few
// numbers below SIGRTMIN for itself and refuses them to sigaction: Each's
// own call fails there and changes nothing, so the numbers are not asked
// about first (that would double the system calls of every start).
template <typename F>
void ForEachEndingSignal(F each) {
  for (int sig = 1; sig <= SIGRTMAX; ++sig)
    if (EndsTheProcess(sig)) each(sig);
}

}  // namespace qx
