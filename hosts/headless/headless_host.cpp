#include "hosts/headless/headless_host.h"

#include <poll.h>

#include <algorithm>

namespace qx {

bool HeadlessHost::Pressed(const ScriptedKey& k) const {
  switch (k.Moment) {
    case ScriptedKey::When::AtStart: return true;
    case ScriptedKey::When::AtTime: return k.TimeMs <= now_;
    case ScriptedKey::When::AtPoll: return k.Poll <= polls_;
    case ScriptedKey::When::AtNextWait: return false;
  }
  return false;
}

bool HeadlessHost::KeyAvailable() {
  bool available = !script_.empty() && Pressed(script_.front());
  ++polls_;
  return available;
}

uint32_t HeadlessHost::PollQuietly(uint32_t wanted) {
  if (everyPoll_) return 0;
  uint64_t made = wanted;
  if (!script_.empty()) {
    const ScriptedKey& k = script_.front();
    if (Pressed(k)) return 0;
    if (k.Moment == ScriptedKey::When::AtPoll) made = std::min<uint64_t>(made, k.Poll - polls_);
  }
  polls_ += made;
  return static_cast<uint32_t>(made);
}

int HeadlessHost::ReadKey() {
  if (keepWaits_) waits_.push_back(screen_);
  if (script_.empty()) throw ScriptExhausted();
  ScriptedKey k = script_.front();
  script_.pop_front();
  // A key not yet pressed is pressed now; time runs on to its moment.
  if (k.Moment == ScriptedKey::When::AtTime && k.TimeMs > now_) now_ = k.TimeMs;
  return k.Key;
}

bool HeadlessHost::WaitUntilReadable(int fd, FileWait until) {
  pollfd p{fd, POLLIN, 0};
  if (until == FileWait::ForFileOrKey && !script_.empty()) {
    if (::poll(&p, 1, 0) != 0) return true;
    ScriptedKey& k = script_.front();
    if (k.Moment == ScriptedKey::When::AtTime && k.TimeMs > now_) now_ = k.TimeMs;
    k.Moment = ScriptedKey::When::AtStart;  // pressed
    return false;
  }
  while (::poll(&p, 1, -1) < 0) {
  }
  return true;
}

Availability HeadlessHost::MakeAvailable(std::string_view name) {
  asked_.emplace_back(name);
  const auto it = availability_.find(asked_.back());
  return it == availability_.end() ? Availability{} : it->second;
}

}  // namespace qx
