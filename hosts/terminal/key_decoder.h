#pragma once
// Turns the bytes a terminal sends into PC keys, stored into the PC's
// keyboard: a plain key is its character, an extended key is ExtendedKey +
// its PC scan code. What a terminal sends that no key makes (replies to
// queries, reports, mouse events, pastes) is consumed whole and gives no key.
// A pure component: it is fed bytes with the time they arrived and told the
// time.
//
// A state machine over byte classes, as terminals' own parsers are built:
// Ground, a UTF-8 character, Escape (and ESC ESC, rxvt's Alt with a
// sequence), CSI parameters, SS3, a string (OSC, DCS, APC, PM, SOS) and a
// paste, with the parameters gathered as they come; a completed sequence is
// looked up in a table of (final byte, parameter form) to its key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"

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
  // A string (OSC, DCS, APC, PM, SOS) longer than this is no reply: the
  // decoder stops consuming it and reads what follows as keys.
  static constexpr size_t MaxStringBytes = 4096;
  // The longest sequence (its ESCs included) read for a key; a longer one is
  // dropped up to its final byte.
  static constexpr size_t MaxSequence = 32;

  explicit KeyDecoder(Keyboard& keys, TerminalFamily family = TerminalFamily::Xterm,
                      uint32_t escDelayMs = DefaultEscDelayMs)
      : keys_(keys), family_(family), escDelayMs_(escDelayMs) {}

  void Feed(const uint8_t* data, size_t size, uint64_t nowMs);
  void Feed(std::string_view bytes, uint64_t nowMs) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nowMs);
  }
  // Time has passed: a pending lone ESC becomes a key, a stale partial
  // sequence is dropped, a silent string or paste has ended.
  void Expire(uint64_t nowMs);
  // Milliseconds until Expire has something to do, or -1 when nothing is pending.
  int MsUntilDeadline(uint64_t nowMs) const;
  // Inside a string or a paste: what comes is consumed, not read as keys.
  bool Consuming() const { return state_ == State::String || state_ == State::StringEscape || state_ == State::Paste; }

  // What a completed sequence is.
  struct Outcome {
    enum Kind { Key, NoKey, Reply, PasteStart, Unknown };
    Kind What;
    int Value = 0;  // the key, for Key
  };
  // A sequence's parameters, gathered byte by byte: numbers between ';'.
  struct Parameters {
    static constexpr size_t Most = MaxSequence;
    static constexpr int Absent = -1, NotANumber = -2;
    std::array<int, Most> Values{};
    size_t Count = 1;
    size_t Bytes = 0;         // parameter and intermediate bytes, before the final
    bool Private = false;     // began with < = > or ?: a reply or report
    bool NotNumbers = false;  // held ':' sub-parameters, intermediates and the like
    // The I-th parameter, or Otherwise when it is absent.
    int At(size_t i, int otherwise) const { return i < Count && Values[i] >= 0 ? Values[i] : otherwise; }
  };

 private:
  enum class State : uint8_t {
    Ground,
    Utf8,          // a character's continuation bytes
    Escape,        // after ESC
    EscapeEscape,  // after ESC ESC
    Csi,           // after ESC [ (or 9Bh): parameters, intermediates, a final byte
    CsiLinux,      // after ESC [ [: the Linux console's F1-F5, one more byte
    Mouse,         // after ESC [ M: three bytes of any value
    Ss3,           // after ESC O: an old modifier's digits, a final byte
    CsiIgnore,     // an over-long sequence, dropped up to its final byte
    String,        // OSC, DCS, APC, PM, SOS up to its terminator
    StringEscape,  // an ESC inside a string: ST, or the next sequence
    Paste,         // a bracketed paste up to its end marker
  };

  void Step(uint8_t b);
  void GroundByte(uint8_t b);
  void Utf8Byte(uint8_t b);
  void EscapeByte(uint8_t b);
  void EscapeEscapeByte(uint8_t b);
  // Common to the states of a sequence: an ESC or a control byte breaks it.
  bool Broken(uint8_t b);
  void CsiByte(uint8_t b);
  void Ss3Byte(uint8_t b);
  void StringByte(uint8_t b);
  void PasteByte(uint8_t b);

  void Enter(State s) { state_ = s; }
  void StartEscape();
  void StartSequence(State s, uint8_t introducer, uint8_t escapes, bool late);
  void StartString(bool eightBit);
  void Record(uint8_t b);
  void Gather(uint8_t b);
  // After a byte that completed nothing: an over-long sequence is dropped.
  void CheckLength();
  void Finish(Outcome o);
  // The sequence cannot complete: dropped, or for a late rest its bytes are keys.
  void Abandon();
  void EmitTail();
  void Emit(int key) { keys_.StoreKey(key); }

  Keyboard& keys_;
  TerminalFamily family_;
  uint32_t escDelayMs_;
  State state_ = State::Ground;
  uint64_t since_ = 0;     // when the sequence or character began
  uint64_t lastByte_ = 0;  // when the last byte came
  uint64_t now_ = 0;
  // A lone ESC that timed out may have been the start of a sequence cut by a
  // slow link: its rest, arriving soon after, is dropped when it makes a key.
  uint64_t lateTailUntil_ = 0;
  bool late_ = false;  // the sequence is such a rest, its ESC already a key
  // The sequence: its ESCs (two for rxvt's Alt), the bytes after them (kept
  // for a late rest, whose bytes were typed), its parameters.
  uint8_t escapes_ = 0;
  std::array<uint8_t, MaxSequence + 1> tail_{};
  size_t tailLength_ = 0;
  Parameters params_;
  // A UTF-8 character: its value so far and the continuation bytes it still needs.
  char32_t codePoint_ = 0;
  int utf8Needed_ = 0;
  // A string: whether it began with an 8-bit introducer (so 9Ch ends it), its length so far.
  bool stringEightBit_ = false;
  size_t stringBytes_ = 0;
  size_t pasteMatched_ = 0;  // bytes of the paste's end marker seen in a row
};

}  // namespace qx
