#include "hosts/headless/headless_host.h"

#include <poll.h>

#include <algorithm>

namespace qx {

bool HeadlessHost::Pressed(const ScriptedKey& k) const {
  switch (k.Moment) {
    case ScriptedKey::When::AtStart: return true;
    case ScriptedKey::When::AtTime: return k.TimeMs <= now_;
    case ScriptedKey::When::AtPoll: return k.Poll <= polls_;
    case ScriptedKey::When::AtNextWait:
    case ScriptedKey::When::AtFileWait: return false;
  }
  return false;
}

void HeadlessHost::TypePressed() {
  while (!script_.empty() && Pressed(script_.front())) {
    keyboard_.StoreKey(script_.front().Key);
    script_.pop_front();
  }
  if (keyboard_.TakeBell()) tones_.push_back({ToneEvent::Kind::BufferFull, 0, now_});
}

bool HeadlessHost::KeyAvailable() {
  TypePressed();
  ++polls_;
  return keyboard_.KeyWaiting();
}

uint32_t HeadlessHost::PollQuietly(uint32_t wanted) {
  if (everyPoll_) return 0;
  TypePressed();
  if (keyboard_.KeyWaiting()) return 0;
  uint64_t made = wanted;
  if (!script_.empty()) {
    const ScriptedKey& k = script_.front();
    if (k.Moment == ScriptedKey::When::AtPoll) made = std::min<uint64_t>(made, k.Poll - polls_);
  }
  polls_ += made;
  return static_cast<uint32_t>(made);
}

int HeadlessHost::ReadKey() {
  if (keepWaits_) waits_.push_back(screen_);
  TypePressed();
  if (keyboard_.KeyWaiting()) return keyboard_.TakeKey();
  if (script_.empty()) throw ScriptExhausted();
  ScriptedKey k = script_.front();
  script_.pop_front();
  // A key not yet pressed is pressed now; time runs on to its moment.
  if (k.Moment == ScriptedKey::When::AtTime && k.TimeMs > now_) now_ = k.TimeMs;
  return k.Key;
}

bool HeadlessHost::WaitUntilReadable(int fd, FileWait until) {
  TypePressed();
  if (until == FileWait::ForFileOrEsc) keyboard_.WatchForEsc();
  pollfd p{fd, POLLIN, 0};
  if (!keyboard_.EscTaken && ::poll(&p, 1, 0) == 0) {
    while (!script_.empty() && script_.front().Moment == ScriptedKey::When::AtFileWait) {
      keyboard_.StoreKey(script_.front().Key);
      script_.pop_front();
    }
    TypePressed();
    if (!keyboard_.EscTaken && whileFileWaits_) whileFileWaits_();
  }
  if (!keyboard_.EscTaken)
    while (::poll(&p, 1, -1) < 0) {
    }
  return !keyboard_.EndEscWatch();
}

Availability HeadlessHost::MakeAvailable(std::string_view name) {
  asked_.emplace_back(name);
  const auto it = availability_.find(asked_.back());
  return it == availability_.end() ? Availability{} : it->second;
}

}  // namespace qx
