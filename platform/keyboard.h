#pragma once
// The PC keyboard, as every host presents it: the scan codes of the keys
// that give extended codes, the BIOS's buffer of typed keys (15 of them; a
// key that finds it full is refused, and the PC beeps), and the pacing of the
// polls that look at it. A host feeds it the keys it is given (a terminal's
// decoded bytes, a page's keydown events, a test's script) and takes them out
// as the program reads them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host.h"

namespace qx {

// The keys that give extended codes, by their names on the PC.
// clang-format off
enum class PcKey : uint8_t {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
  Tab, Backspace, Enter, Minus, Equals,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
};
// clang-format on

// What a key is held with.
inline constexpr unsigned ShiftHeld = 1, AltHeld = 2, CtrlHeld = 4;

// A key's scan codes alone and with Shift, Ctrl or Alt; 0 where the PC gives
// a character instead (Tab alone is 9, a letter with Ctrl its control code).
struct ScanCodes {
  PcKey Key;
  std::string_view Name;
  uint8_t Plain, Shifted, Control, Alternate;
};

// One row a key, in PcKey's order.
// clang-format off
inline constexpr std::array<ScanCodes, 63> ScanTable = {{
    {PcKey::F1, "F1", 59, 84, 94, 104},        {PcKey::F2, "F2", 60, 85, 95, 105},
    {PcKey::F3, "F3", 61, 86, 96, 106},        {PcKey::F4, "F4", 62, 87, 97, 107},
    {PcKey::F5, "F5", 63, 88, 98, 108},        {PcKey::F6, "F6", 64, 89, 99, 109},
    {PcKey::F7, "F7", 65, 90, 100, 110},       {PcKey::F8, "F8", 66, 91, 101, 111},
    {PcKey::F9, "F9", 67, 92, 102, 112},       {PcKey::F10, "F10", 68, 93, 103, 113},
    {PcKey::F11, "F11", 133, 135, 137, 139},   {PcKey::F12, "F12", 134, 136, 138, 140},
    {PcKey::Home, "Home", 71, 71, 119, 151},   {PcKey::Up, "Up", 72, 72, 141, 152},
    {PcKey::PgUp, "PgUp", 73, 73, 132, 153},   {PcKey::Left, "Left", 75, 75, 115, 155},
    {PcKey::Right, "Right", 77, 77, 116, 157}, {PcKey::End, "End", 79, 79, 117, 159},
    {PcKey::Down, "Down", 80, 80, 145, 160},   {PcKey::PgDn, "PgDn", 81, 81, 118, 161},
    {PcKey::Ins, "Ins", 82, 82, 146, 162},     {PcKey::Del, "Del", 83, 83, 147, 163},
    {PcKey::Tab, "Tab", 0, 15, 0, 165},        {PcKey::Backspace, "Backspace", 0, 0, 0, 14},
    {PcKey::Enter, "Enter", 0, 0, 0, 28},      {PcKey::Minus, "-", 0, 0, 0, 130},
    {PcKey::Equals, "=", 0, 0, 0, 131},
    {PcKey::A, "A", 0, 0, 0, 30}, {PcKey::B, "B", 0, 0, 0, 48}, {PcKey::C, "C", 0, 0, 0, 46},
    {PcKey::D, "D", 0, 0, 0, 32}, {PcKey::E, "E", 0, 0, 0, 18}, {PcKey::F, "F", 0, 0, 0, 33},
    {PcKey::G, "G", 0, 0, 0, 34}, {PcKey::H, "H", 0, 0, 0, 35}, {PcKey::I, "I", 0, 0, 0, 23},
    {PcKey::J, "J", 0, 0, 0, 36}, {PcKey::K, "K", 0, 0, 0, 37}, {PcKey::L, "L", 0, 0, 0, 38},
    {PcKey::M, "M", 0, 0, 0, 50}, {PcKey::N, "N", 0, 0, 0, 49}, {PcKey::O, "O", 0, 0, 0, 24},
    {PcKey::P, "P", 0, 0, 0, 25}, {PcKey::Q, "Q", 0, 0, 0, 16}, {PcKey::R, "R", 0, 0, 0, 19},
    {PcKey::S, "S", 0, 0, 0, 31}, {PcKey::T, "T", 0, 0, 0, 20}, {PcKey::U, "U", 0, 0, 0, 22},
    {PcKey::V, "V", 0, 0, 0, 47}, {PcKey::W, "W", 0, 0, 0, 17}, {PcKey::X, "X", 0, 0, 0, 45},
    {PcKey::Y, "Y", 0, 0, 0, 21}, {PcKey::Z, "Z", 0, 0, 0, 44},
    {PcKey::Digit0, "0", 0, 0, 0, 129}, {PcKey::Digit1, "1", 0, 0, 0, 120}, {PcKey::Digit2, "2", 0, 0, 0, 121},
    {PcKey::Digit3, "3", 0, 0, 0, 122}, {PcKey::Digit4, "4", 0, 0, 0, 123}, {PcKey::Digit5, "5", 0, 0, 0, 124},
    {PcKey::Digit6, "6", 0, 0, 0, 125}, {PcKey::Digit7, "7", 0, 0, 0, 126}, {PcKey::Digit8, "8", 0, 0, 0, 127},
    {PcKey::Digit9, "9", 0, 0, 0, 128},
}};
// clang-format on

constexpr const ScanCodes& CodesOf(PcKey key) { return ScanTable[static_cast<size_t>(key)]; }
constexpr PcKey FunctionKey(int n) { return static_cast<PcKey>(static_cast<int>(PcKey::F1) + n - 1); }

// The key Held with the modifiers gives: ExtendedKey + its scan code (Alt
// rules over Ctrl, Ctrl over Shift), or -1 where the PC gives no extended code.
int ExtendedCode(PcKey key, unsigned held);
// The key that types Ch (a letter in either case, a digit, - and =, and
// Backspace, Tab and Enter as their characters 8, 9 and 13), for Alt with it:
// false where no key of the table types it.
bool KeyTyping(uint8_t ch, PcKey& key);

struct Keyboard {
  // The BIOS keeps typed keys in 16 slots from BufferHead (the oldest) to
  // BufferTail (where the next goes); one always stays free, as head equal to
  // tail means empty, so 15 keys wait.
  static constexpr size_t BufferSlots = 16;
  static constexpr size_t BufferKeys = BufferSlots - 1;
  // Most polls only count: every PollsPerClockRead-th reads the clock.
  static constexpr uint32_t PollsPerClockRead = 64;

  std::array<int, BufferSlots> KbBuffer{};
  uint8_t BufferHead = 0, BufferTail = 0;
  // Keys refused for a full buffer since the bell last rang. The PC beeped
  // for each; a host rings its bell once a frame however many there were.
  uint32_t KeysRefused = 0;

  // A key typed: kept, or refused when the buffer is full (an ESC that a
  // watch takes is neither).
  bool StoreKey(int key) {
    if (key == Esc && EscWatched && !EscTaken) {
      EscTaken = true;
      return true;
    }
    const uint8_t next = static_cast<uint8_t>((BufferTail + 1) % BufferSlots);
    if (next == BufferHead) {
      ++KeysRefused;
      return false;
    }
    KbBuffer[BufferTail] = key;
    BufferTail = next;
    return true;
  }
  bool KeyWaiting() const { return BufferHead != BufferTail; }
  size_t KeyCount() const { return (BufferTail + BufferSlots - BufferHead) % BufferSlots; }
  // The oldest key waiting, taken out; -1 when none waits.
  int TakeKey() {
    if (!KeyWaiting()) return -1;
    const int key = KbBuffer[BufferHead];
    BufferHead = static_cast<uint8_t>((BufferHead + 1) % BufferSlots);
    return key;
  }
  // While a document waits for its writer, ESC alone is taken from the
  // keyboard, so that the reader can leave a pipe that stays silent: the
  // first ESC waiting, or typed during the watch (into a full buffer too,
  // which would refuse it), is taken out of the keys typed. Every other key
  // stays waiting, in order, for the next poll or prompt, as it would while
  // a read waited.
  static constexpr int Esc = 27;
  bool EscWatched = false;
  bool EscTaken = false;
  // Begins a watch; an ESC already waiting is taken at once.
  void WatchForEsc();
  // Ends the watch: true when it took an ESC.
  bool EndEscWatch() {
    const bool taken = EscTaken;
    EscWatched = EscTaken = false;
    return taken;
  }

  bool BellDue() const { return KeysRefused > 0; }
  // True once after keys were refused: the host rings its bell now.
  bool TakeBell() {
    const bool due = BellDue();
    KeysRefused = 0;
    return due;
  }

  // The pacing of the polls. The program polls before every document
  // character, and looking for input costs (a system call, a turn for the
  // browser), so most polls only count: every PollsPerClockRead-th reads the
  // clock, and input is looked for when the millisecond has changed since the
  // last look. The first poll of all and the first after every wait look,
  // whatever the clock says: a key already waiting is seen at once, as the
  // PC's poll reads its buffer directly.
  uint32_t PollCount = 0;
  bool LookNext = true;
  uint64_t LastLookMs = 0;

  // A poll: true when it is to read the clock and ask Look.
  bool CountPoll() { return LookNext || ++PollCount % PollsPerClockRead == 0; }
  // How many coming polls CountPoll would turn away (0 after a wait);
  // SkipPolls counts N of them, N at most QuietPolls().
  uint32_t QuietPolls() const { return LookNext ? 0 : PollsPerClockRead - 1 - PollCount % PollsPerClockRead; }
  void SkipPolls(uint32_t n) { PollCount += n; }
  // What Look(NowMs) would say, with nothing changed.
  bool WouldLook(uint64_t nowMs) const { return LookNext || nowMs != LastLookMs; }
  // The clock read by a poll CountPoll let through: true when input is to be looked for now.
  bool Look(uint64_t nowMs) {
    if (!WouldLook(nowMs)) return false;
    LookNext = false;
    LastLookMs = nowMs;
    return true;
  }
  // A wait has ended: the next poll looks.
  void WaitEnded() { LookNext = true; }
};

}  // namespace qx
