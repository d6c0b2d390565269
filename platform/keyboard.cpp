#include "platform/keyboard.h"

namespace qx {

namespace {

// CodesOf finds a key by its place: the table must hold every key in PcKey's order.
constexpr bool InKeyOrder() {
  for (size_t i = 0; i < ScanTable.size(); ++i)
    if (static_cast<size_t>(ScanTable[i].Key) != i) return false;
  return ScanTable.back().Key == PcKey::Digit9;
}
static_assert(InKeyOrder());

}  // namespace

int ExtendedCode(PcKey key, unsigned held) {
  const ScanCodes& c = CodesOf(key);
  const uint8_t scan = held & AltHeld     ? c.Alternate
                       : held & CtrlHeld  ? c.Control
                       : held & ShiftHeld ? c.Shifted
                                          : c.Plain;
  return scan == 0 ? -1 : Extended(scan);
}

void Keyboard::WatchForEsc() {
  EscWatched = true;
  EscTaken = false;
  auto next = [](size_t slot) { return (slot + 1) % BufferSlots; };
  for (size_t slot = BufferHead; slot != BufferTail; slot = next(slot)) {
    if (KbBuffer[slot] != Esc) continue;
    // The keys behind it close up.
    for (size_t to = slot, from = next(slot); from != BufferTail; to = from, from = next(from))
      KbBuffer[to] = KbBuffer[from];
    BufferTail = static_cast<uint8_t>((BufferTail + BufferSlots - 1) % BufferSlots);
    EscTaken = true;
    return;
  }
}

bool KeyTyping(uint8_t ch, PcKey& key) {
  auto nth = [](PcKey first, int n) { return static_cast<PcKey>(static_cast<int>(first) + n); };
  if (ch >= 'a' && ch <= 'z') {
    key = nth(PcKey::A, ch - 'a');
  } else if (ch >= 'A' && ch <= 'Z') {
    key = nth(PcKey::A, ch - 'A');
  } else if (ch >= '0' && ch <= '9') {
    key = nth(PcKey::Digit0, ch - '0');
  } else {
    switch (ch) {
      case '-': key = PcKey::Minus; break;
      case '=': key = PcKey::Equals; break;
      case 8: key = PcKey::Backspace; break;
      case 9: key = PcKey::Tab; break;
      case 13: key = PcKey::Enter; break;
      default: return false;
    }
  }
  return true;
}

}  // namespace qx
