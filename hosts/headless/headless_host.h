#pragma once
// A host for tests: a scripted keyboard on a virtual timeline, a virtual
// clock for pauses, and a record of every tone and bell. A scripted key is
// typed into the PC's keyboard buffer at its moment, where it waits for the
// program as any typed key does (and the 16th is refused, with a bell).
// Nothing waits in real time but a test's own pipe.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/screen_model.h"

namespace qx {

// The key script ran out while the program waited for a key: the test is
// wrong or the program asks for more keys than it should.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the program waited for a key after the key script ended") {}
};

struct ScriptedKey {
  enum class When {
    AtStart,     // waiting before the program starts
    AtTime,      // pressed at virtual time TimeMs
    AtPoll,      // pressed just before keyboard poll number Poll (0-based)
    AtNextWait,  // pressed when the program next waits for a key
    AtFileWait,  // pressed when the program next waits for a file with nothing to read
  };
  When Moment = When::AtNextWait;
  uint64_t TimeMs = 0;
  uint64_t Poll = 0;
  int Key = 0;
};

struct ToneEvent {
  // Bell: the character 7 written; BufferFull: the bell for keys the keyboard buffer refused.
  enum class Kind { On, Off, Bell, BufferFull };
  Kind What;
  uint16_t Hz;
  uint64_t TimeMs;
};

class HeadlessHost : public Host {
 public:
  explicit HeadlessHost(const ScreenModel& screen) : screen_(screen) {}

  // Script helpers; keys are taken in the order they are added.
  HeadlessHost& Press(int key) { return Add({ScriptedKey::When::AtNextWait, 0, 0, key}); }
  HeadlessHost& PressAtStart(int key) { return Add({ScriptedKey::When::AtStart, 0, 0, key}); }
  HeadlessHost& PressAt(uint64_t ms, int key) { return Add({ScriptedKey::When::AtTime, ms, 0, key}); }
  HeadlessHost& PressAtPoll(uint64_t poll, int key) { return Add({ScriptedKey::When::AtPoll, 0, poll, key}); }
  HeadlessHost& PressAtFileWait(int key) { return Add({ScriptedKey::When::AtFileWait, 0, 0, key}); }
  HeadlessHost& Add(ScriptedKey k) {
    script_.push_back(k);
    return *this;
  }

  bool KeyAvailable() override;
  // Time stands still while polls are made: only a key pressed at a poll
  // number ends the quiet ones.
  uint32_t PollQuietly(uint32_t wanted) override;
  // Every poll is asked, as of a host that cannot say which are quiet: the
  // program takes each character alone, for comparison.
  void AskEveryPoll(bool every) { everyPoll_ = every; }
  uint64_t Polls() const { return polls_; }
  int ReadKey() override;
  void ToneOn(uint16_t hz) override { tones_.push_back({ToneEvent::Kind::On, hz, now_}); }
  void ToneOff() override { tones_.push_back({ToneEvent::Kind::Off, 0, now_}); }
  void Bell() override { tones_.push_back({ToneEvent::Kind::Bell, 0, now_}); }
  // Keys pressed meanwhile are typed into the keyboard buffer.
  void Sleep(uint16_t ms) override {
    now_ += ms;
    TypePressed();
  }
  // A test's pipe or FIFO really waits: its writer is another thread or
  // process, or the test's own act at the wait. A wait for a file with
  // nothing to read first types the script's keys pressed at it (an ESC
  // among them ends a wait that ESC may end), then runs the act, then
  // waits for the file.
  bool WaitUntilReadable(int fd, FileWait until) override;
  // What the test does at each wait for a file with nothing to read, once
  // the wait's keys are typed: its writer writes to its pipe, or closes it.
  void WhileFileWaits(std::function<void()> act) { whileFileWaits_ = std::move(act); }
  // Records the name; says what the test set for it, else Ready.
  Availability MakeAvailable(std::string_view name) override;

  // What MakeAvailable says of Name from now on.
  void SetAvailability(const std::string& name, Availability a) { availability_[name] = std::move(a); }
  // Every name the run-time asked for, in order.
  const std::vector<std::string>& NamesAsked() const { return asked_; }

  uint64_t Now() const { return now_; }
  // The keys the program has not read: still in the script, or waiting in the keyboard buffer.
  size_t KeysLeft() const { return script_.size() + keyboard_.KeyCount(); }
  const std::vector<ToneEvent>& Tones() const { return tones_; }
  // The screen as it was at each wait for a key, oldest first.
  const std::vector<ScreenModel>& ScreensAtWaits() const { return waits_; }
  void KeepScreensAtWaits(bool keep) { keepWaits_ = keep; }

 private:
  bool Pressed(const ScriptedKey& k) const;
  // The script's keys whose moment has come, in order, typed into the
  // keyboard buffer; one bell for those it refused.
  void TypePressed();

  const ScreenModel& screen_;
  std::deque<ScriptedKey> script_;
  Keyboard keyboard_;
  std::vector<ToneEvent> tones_;
  std::vector<ScreenModel> waits_;
  std::function<void()> whileFileWaits_;
  std::map<std::string, Availability> availability_;
  std::vector<std::string> asked_;
  bool keepWaits_ = false;
  bool everyPoll_ = false;
  uint64_t now_ = 0;
  uint64_t polls_ = 0;
};

}  // namespace qx
