#pragma once
// When a keyboard poll looks at the terminal. The viewer polls before every
// document character, and looking costs a system call, so most polls only
// count: every ClockEvery-th reads the clock, and the terminal is looked at
// when the millisecond has changed since the last look. A key that arrives
// while text streams is so seen within about a millisecond. The first poll
// after a wait (a key read, a pause, a wait for a file) and the first poll of
// all always look: a key already waiting is seen by the very next poll, as
// on the PC, whose keyboard buffer the poll reads directly. A pure component:
// the caller reads the clock.
#include <cstdint>

namespace qx {

class KeyPoll {
 public:
  static constexpr uint32_t ClockEvery = 64;

  // A poll: true when it is to read the clock and ask Look.
  bool Count() { return fresh_ || ++count_ % ClockEvery == 0; }
  // How many coming polls Count would turn away (0 after a wait); Skip
  // counts N of them, N at most Quiet().
  uint32_t Quiet() const { return fresh_ ? 0 : ClockEvery - 1 - count_ % ClockEvery; }
  void Skip(uint32_t n) { count_ += n; }
  // What Look(NowMs) would say, with nothing changed.
  bool WouldLook(uint64_t nowMs) const { return fresh_ || nowMs != lastLookMs_; }
  // The clock read by a poll that Count let through: true when the terminal is to be looked at now.
  bool Look(uint64_t nowMs) {
    if (!fresh_ && nowMs == lastLookMs_) return false;
    fresh_ = false;
    lastLookMs_ = nowMs;
    return true;
  }
  // A wait has ended: the next poll looks.
  void Waited() { fresh_ = true; }

 private:
  bool fresh_ = true;
  uint32_t count_ = 0;
  uint64_t lastLookMs_ = 0;
};

}  // namespace qx
