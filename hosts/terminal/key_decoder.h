#pragma once
// Turns the bytes a terminal sends into PC keys: a plain key is its
// character, an extended key is ExtendedKey + its PC scan code. A pure
// component: it is fed bytes with the time they arrived and told the time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace qx {

// Where terminal families send different keys for the same bytes.
enum class TerminalFamily { Xterm, Linux, Rxvt };
TerminalFamily FamilyFromTerm(const char* term);

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence, and how long a
  // sequence already begun may take to arrive whole (a slow link).
  static constexpr uint32_t DefaultEscDelayMs = 40;
  static constexpr uint32_t SequenceTimeoutMs = 500;

  explicit KeyDecoder(TerminalFamily family = TerminalFamily::Xterm, uint32_t escDelayMs = DefaultEscDelayMs)
      : family_(family), escDelayMs_(escDelayMs) {}

  void Feed(const uint8_t* data, size_t size, uint64_t nowMs);
  void Feed(std::string_view bytes, uint64_t nowMs) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nowMs);
  }
  // Time has passed: a pending lone ESC becomes a key, a stale partial sequence is dropped.
  void Expire(uint64_t nowMs);
  // Milliseconds until Expire has something to do, or -1 when nothing is pending.
  int MsUntilDeadline(uint64_t nowMs) const;

  bool HasKey() const { return !keys_.empty(); }
  int PopKey() {
    int k = keys_.front();
    keys_.pop_front();
    return k;
  }

 private:
  void Byte(uint8_t b);
  // Decodes pending_ when it holds a complete sequence; returns false while it is incomplete.
  bool TrySequence();
  void Emit(int key) { keys_.push_back(key); }
  void EmitUnicode(char32_t cp);
  void EmitAlt(uint8_t ch);
  void EmitCsi(const std::string& params, uint8_t final, bool alt);
  bool EmitLetterKey(uint8_t final, unsigned mods, unsigned lower);
  void EmitModifiedChar(int code, unsigned mods);
  void EmitSs3(const std::string& params, uint8_t final, bool alt);

  TerminalFamily family_;
  uint32_t escDelayMs_;
  std::string pending_;  // an escape sequence or UTF-8 character begun
  uint64_t pendingSince_ = 0;
  uint64_t now_ = 0;
  // A lone ESC that timed out may have been the start of a sequence cut by a
  // slow link: its rest, arriving soon after, is dropped, not read as keys.
  uint64_t lateTailUntil_ = 0;
  bool dropSequence_ = false;
  bool discarding_ = false;  // inside an over-long sequence, until its final byte
  std::deque<int> keys_;
};

}  // namespace qx
