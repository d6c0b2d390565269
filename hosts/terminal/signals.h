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
// default, the whole real-time range included; the system says which
// numbers are signals (it keeps a few below SIGRTMIN for itself).
template <typename F>
void ForEachEndingSignal(F each) {
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    struct sigaction current;
    if (!EndsTheProcess(sig) || ::sigaction(sig, nullptr, &current) != 0) continue;
    each(sig);
  }
}

}  // namespace qx
