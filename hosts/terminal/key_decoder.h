#pragma once
// Turns the bytes a terminal sends into PC keys: a plain key is its
// character, an extended key is ExtendedKey + its PC scan code. What a
// terminal sends that no key makes (replies to queries, reports, mouse
// events, pastes) is consumed whole and gives no key. The keys wait in a
// buffer of the PC keyboard's size. A pure component: it is fed bytes with
// the time they arrived and told the time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace qx {

// Where terminal families send different keys for the same bytes.
enum class TerminalFamily { Xterm, Linux, Rxvt };
TerminalFamily FamilyFromTerm(const char* term);

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence, and how long a
  // sequence already begun may take to arrive whole (a slow link); a string
  // or an over-long sequence whose bytes stop coming for that long has ended.
  static constexpr uint32_t DefaultEscDelayMs = 40;
  static constexpr uint32_t SequenceTimeoutMs = 500;
  // A paste whose bytes stop coming for this long lost its end marker.
  static constexpr uint32_t PasteTimeoutMs = 2000;
  // The PC's keyboard buffer holds 15 keys; a key that comes when it is full is dropped.
  static constexpr size_t DefaultCapacity = 15;
  // A string (OSC, DCS, APC, PM, SOS) longer than this is no reply: the
  // decoder stops consuming it and reads what follows as keys.
  static constexpr size_t MaxStringBytes = 4096;

  explicit KeyDecoder(TerminalFamily family = TerminalFamily::Xterm, uint32_t escDelayMs = DefaultEscDelayMs,
                      size_t capacity = DefaultCapacity)
      : family_(family), escDelayMs_(escDelayMs), capacity_(capacity) {}

  void Feed(const uint8_t* data, size_t size, uint64_t nowMs);
  void Feed(std::string_view bytes, uint64_t nowMs) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nowMs);
  }
  // Time has passed: a pending lone ESC becomes a key, a stale partial
  // sequence is dropped, a silent string or paste has ended.
  void Expire(uint64_t nowMs);
  // Milliseconds until Expire has something to do, or -1 when nothing is pending.
  int MsUntilDeadline(uint64_t nowMs) const;

  bool HasKey() const { return !keys_.empty(); }
  size_t KeyCount() const { return keys_.size(); }
  int PopKey() {
    int k = keys_.front();
    keys_.pop_front();
    return k;
  }
  // Keys dropped for a full buffer since the last call.
  size_t TakeDropped() {
    const size_t n = dropped_;
    dropped_ = 0;
    return n;
  }
  // Inside a string or a paste: what comes is consumed, not read as keys.
  bool Consuming() const { return mode_ == Mode::String || mode_ == Mode::Paste; }

 private:
  enum class Mode { Ground, Utf8, Escape, Discard, String, Paste };
  // What a complete escape sequence is.
  struct Decoded {
    enum Kind { Key, NoKey, Reply, PasteStart, Unknown };
    Kind What;
    int Value = 0;  // the key, for Key
  };
  static Decoded Key(int key) { return {Decoded::Key, key}; }

  void Byte(uint8_t b);
  void GroundByte(uint8_t b);
  void EscapeByte(uint8_t b);
  void StringByte(uint8_t b);
  void PasteByte(uint8_t b);
  void StartEscape(bool late);
  void StartString(bool eightBit);
  // Ends the sequence in seq_ as Decoded says.
  void Finish(Decoded d);
  // The sequence in seq_ cannot complete: dropped, or for a late tail its bytes are keys.
  void Abandon();
  void Emit(int key);
  void EmitTail();
  Decoded Sequence() const;
  Decoded Csi(std::string_view body, bool alt) const;
  Decoded Ss3(std::string_view params, uint8_t final, bool alt) const;
  int Unicode(char32_t cp) const;

  TerminalFamily family_;
  uint32_t escDelayMs_;
  size_t capacity_;
  Mode mode_ = Mode::Ground;
  std::string seq_;        // an escape sequence begun (ESC first), or a UTF-8 character begun
  uint64_t since_ = 0;     // when seq_ began
  uint64_t lastByte_ = 0;  // when the last byte came
  uint64_t now_ = 0;
  // A lone ESC that timed out may have been the start of a sequence cut by a
  // slow link: its rest, arriving soon after, is dropped when it makes a key.
  uint64_t lateTailUntil_ = 0;
  bool late_ = false;  // seq_ is such a rest, its ESC already a key
  // A string: whether it began with an 8-bit introducer (so 0x9C ends it),
  // whether the last byte was ESC (ESC \ ends it), its length so far.
  bool stringEightBit_ = false, stringEsc_ = false;
  size_t stringBytes_ = 0;
  size_t pasteMatched_ = 0;  // bytes of the paste's end marker seen in a row
  std::deque<int> keys_;
  size_t dropped_ = 0;
};

}  // namespace qx
