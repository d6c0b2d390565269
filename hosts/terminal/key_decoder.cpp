#include "hosts/terminal/key_decoder.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "hosts/glyphs/cp437.h"
#include "platform/host.h"

namespace qx {

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr size_t MaxSequence = 32;

// clang-format off
enum class Named { None, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
                   Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del };
// clang-format on

enum Mod : unsigned { Shift = 1, Alt = 2, Ctrl = 4 };

// PC scan codes: plain, Shift, Ctrl, Alt.
struct ScanRow {
  uint8_t Plain, Shifted, Control, Alternate;
};
// clang-format off
constexpr ScanRow ScanTable[] = {
    {0, 0, 0, 0},  // None
    {59, 84, 94, 104},   {60, 85, 95, 105},   {61, 86, 96, 106},   {62, 87, 97, 107},
    {63, 88, 98, 108},   {64, 89, 99, 109},   {65, 90, 100, 110},  {66, 91, 101, 111},
    {67, 92, 102, 112},  {68, 93, 103, 113},  {133, 135, 137, 139}, {134, 136, 138, 140},
    {71, 71, 119, 151},  {72, 72, 141, 152},  {73, 73, 132, 153},  {75, 75, 115, 155},
    {77, 77, 116, 157},  {79, 79, 117, 159},  {80, 80, 145, 160},  {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},
};
// clang-format on

int NamedKey(Named key, unsigned mods) {
  const ScanRow& row = ScanTable[static_cast<int>(key)];
  if (mods & Alt) return Extended(row.Alternate);
  if (mods & Ctrl) return Extended(row.Control);
  if (mods & Shift) return Extended(row.Shifted);
  return Extended(row.Plain);
}

Named FKey(int n) { return static_cast<Named>(static_cast<int>(Named::F1) + n - 1); }

// Alt+letter scan codes, by letter.
constexpr std::array<uint8_t, 26> AltLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::vector<int> Params(const std::string& text) {
  std::vector<int> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p <= end) {
    const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
    const char* stop = semi ? semi : end;
    int value = -1;  // absent
    if (stop > p) {
      value = 0;
      auto r = std::from_chars(p, stop, value);
      if (r.ec != std::errc() || r.ptr != stop) value = -2;  // not a number (':' sub-parameters and such)
    }
    out.push_back(value);
    if (!semi) break;
    p = semi + 1;
  }
  return out;
}

// Modifier bits from xterm's parameter 1 + Shift + 2 Alt + 4 Ctrl (+ 8 Meta, taken as Alt).
unsigned Modifiers(int parameter) {
  if (parameter < 2) return 0;
  unsigned m = static_cast<unsigned>(parameter - 1);
  unsigned mods = m & (Shift | Alt | Ctrl);
  if (m & 8) mods |= Alt;
  return mods;
}

// The reverse of the glyph table, for characters a terminal sends as UTF-8.
int Cp437FromUnicode(char32_t cp) {
  static const std::array<std::pair<char16_t, uint8_t>, 128> table = [] {
    std::array<std::pair<char16_t, uint8_t>, 128> t{};
    for (int b = 0x80; b < 0x100; ++b) t[b - 0x80] = {Cp437Unicode[b], static_cast<uint8_t>(b)};
    return t;
  }();
  for (const auto& [u, b] : table)
    if (u == cp) return b;
  return -1;
}

}  // namespace

TerminalFamily FamilyFromTerm(const char* term) {
  if (!term) return TerminalFamily::Xterm;
  std::string_view t(term);
  if (t == "linux" || t.starts_with("linux-") || t.starts_with("linux+")) return TerminalFamily::Linux;
  if (t.find("rxvt") != std::string_view::npos) return TerminalFamily::Rxvt;
  return TerminalFamily::Xterm;
}

void KeyDecoder::Feed(const uint8_t* data, size_t size, uint64_t nowMs) {
  // Bytes that come after the deadline of what is pending do not belong to it.
  Expire(nowMs);
  now_ = nowMs;
  for (size_t i = 0; i < size; ++i) {
    if (pending_.empty() && !discarding_) pendingSince_ = nowMs;
    Byte(data[i]);
  }
}

int KeyDecoder::MsUntilDeadline(uint64_t nowMs) const {
  if (pending_.empty()) return -1;
  uint64_t limit = pending_ == "\x1b" ? escDelayMs_ : SequenceTimeoutMs;
  uint64_t deadline = pendingSince_ + limit;
  return deadline <= nowMs ? 0 : static_cast<int>(deadline - nowMs);
}

void KeyDecoder::Expire(uint64_t nowMs) {
  if (pending_.empty() || MsUntilDeadline(nowMs) > 0) return;
  if (dropSequence_) {
    dropSequence_ = false;
  } else if (pending_ == "\x1b") {
    Emit(Esc);
    lateTailUntil_ = nowMs + SequenceTimeoutMs;
  } else if (pending_ == "\x1b\x1b") {
    Emit(Extended(1));  // Alt+ESC
  } else if (pending_ == "\x1bO") {
    EmitAlt('O');
  }
  // Anything else is a sequence cut short: dropped whole.
  pending_.clear();
}

void KeyDecoder::EmitUnicode(char32_t cp) {
  int b = Cp437FromUnicode(cp);
  if (b >= 0) Emit(b);
}

void KeyDecoder::EmitAlt(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return Emit(Extended(AltLetters[ch - 'a']));
  if (ch >= 'A' && ch <= 'Z') return Emit(Extended(AltLetters[ch - 'A']));
  if (ch >= '1' && ch <= '9') return Emit(Extended(120 + ch - '1'));
  switch (ch) {
    case '0': return Emit(Extended(129));
    case '-': return Emit(Extended(130));
    case '=': return Emit(Extended(131));
    case 0x7F:
    case 0x08: return Emit(Extended(14));   // Alt+Backspace
    case 0x0D: return Emit(Extended(28));   // Alt+Enter
    case 0x09: return Emit(Extended(165));  // Alt+Tab
    default: return;                        // no PC code: dropped
  }
}

void KeyDecoder::Byte(uint8_t b) {
  if (discarding_) {
    // An over-long sequence ends at its final byte.
    if (b >= 0x40 && b <= 0x7E) discarding_ = false;
    return;
  }
  if (pending_.empty()) {
    if ((b == '[' || b == 'O') && now_ < lateTailUntil_) {
      // The rest of a sequence whose ESC already counted as a key.
      lateTailUntil_ = 0;
      const char tail[2] = {static_cast<char>(Esc), static_cast<char>(b)};
      pending_.assign(tail, 2);
      dropSequence_ = true;
      return;
    }
    lateTailUntil_ = 0;
    if (b == Esc) {
      pending_.push_back(static_cast<char>(b));
      return;
    }
    if (b >= 0x80) {
      // A UTF-8 lead byte begins a character; a stray continuation byte is dropped.
      if (b >= 0xC2 && b <= 0xF4) pending_.push_back(static_cast<char>(b));
      return;
    }
    switch (b) {
      case 0x00: return Emit(Extended(3));  // Ctrl-@ (Ctrl-2 on the PC)
      case 0x7F: return Emit(8);            // the Backspace key
      default: return Emit(b);
    }
  }
  // A UTF-8 character in progress.
  if (static_cast<uint8_t>(pending_[0]) >= 0x80) {
    if ((b & 0xC0) != 0x80) {
      pending_.clear();
      return Byte(b);
    }
    pending_.push_back(static_cast<char>(b));
    const uint8_t lead = static_cast<uint8_t>(pending_[0]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (pending_.size() < need) return;
    char32_t cp = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < need; ++i) cp = (cp << 6) | (static_cast<uint8_t>(pending_[i]) & 0x3F);
    pending_.clear();
    return EmitUnicode(cp);
  }
  pending_.push_back(static_cast<char>(b));
  const size_t keys = keys_.size();
  if (TrySequence()) {
    if (dropSequence_) keys_.resize(keys);
    dropSequence_ = false;
  } else if (pending_.size() > MaxSequence) {
    pending_.clear();
    discarding_ = true;
    dropSequence_ = false;
  }
}

bool KeyDecoder::TrySequence() {
  // pending_ starts with ESC and holds at least two bytes.
  const std::string& s = pending_;
  size_t start = 1;
  bool alt = false;
  if (s[1] == Esc) {
    // ESC ESC: Alt with a sequence (rxvt), or Alt+ESC once it times out.
    if (s.size() == 2) return false;
    if (s[2] != '[' && s[2] != 'O') {
      const uint8_t next = static_cast<uint8_t>(s[2]);
      pending_.clear();
      Emit(Extended(1));  // Alt+ESC, then the byte after it on its own
      Byte(next);
      return true;
    }
    start = 2;
    alt = true;
  }
  if (s.size() == start + 1) {
    const uint8_t c = static_cast<uint8_t>(s[start]);
    if (c == '[' || c == 'O') return false;  // a sequence begins
    // ESC then a key within the ESC delay: Alt+key.
    pending_.clear();
    if (c < 0x80) EmitAlt(c);
    return true;
  }
  const uint8_t intro = static_cast<uint8_t>(s[start]);
  std::string body = s.substr(start + 1);
  if (intro == 'O') {
    // SS3: optional digits (an old modifier form), then one final byte.
    const uint8_t last = static_cast<uint8_t>(body.back());
    if (last >= '0' && last <= '9') return false;
    if (last == ';') return false;
    pending_.clear();
    EmitSs3(body.substr(0, body.size() - 1), last, alt);
    return true;
  }
  // CSI. The Linux console's F1-F5: ESC [ [ A..E.
  if (body.size() >= 1 && body[0] == '[') {
    if (body.size() < 2) return false;
    pending_.clear();
    const uint8_t f = static_cast<uint8_t>(body[1]);
    if (f >= 'A' && f <= 'E') Emit(NamedKey(FKey(f - 'A' + 1), alt ? unsigned{Alt} : 0u));
    return true;
  }
  const uint8_t last = static_cast<uint8_t>(body.back());
  // Parameter and intermediate bytes; '$' ends rxvt's shifted keys.
  if (last != '$' && last >= 0x20 && last <= 0x3F) return false;
  pending_.clear();
  if (last < 0x20 || last > 0x7E) return true;  // a control byte breaks the sequence: dropped
  EmitCsi(body.substr(0, body.size() - 1), last, alt);
  return true;
}

// The final letters that xterm's CSI and SS3 forms share: arrows, Home, End,
// F1-F4; lower-case a-d are rxvt's arrows with the modifier Lower.
bool KeyDecoder::EmitLetterKey(uint8_t final, unsigned mods, unsigned lower) {
  // clang-format off
  switch (final) {
    case 'A': case 'a': Emit(NamedKey(Named::Up, final == 'a' ? mods | lower : mods)); return true;
    case 'B': case 'b': Emit(NamedKey(Named::Down, final == 'b' ? mods | lower : mods)); return true;
    case 'C': case 'c': Emit(NamedKey(Named::Right, final == 'c' ? mods | lower : mods)); return true;
    case 'D': case 'd': Emit(NamedKey(Named::Left, final == 'd' ? mods | lower : mods)); return true;
    case 'H': Emit(NamedKey(Named::Home, mods)); return true;
    case 'F': Emit(NamedKey(Named::End, mods)); return true;
    case 'P': case 'Q': case 'R': case 'S': Emit(NamedKey(FKey(final - 'P' + 1), mods)); return true;
    default: return false;
  }
  // clang-format on
}

// A character with modifiers, from the forms that spell both out as numbers.
void KeyDecoder::EmitModifiedChar(int code, unsigned mods) {
  if (code < 0) return;
  if (mods & Alt) {
    if (code < 0x80) EmitAlt(static_cast<uint8_t>(code));
    return;
  }
  if ((mods & Ctrl) && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) return Emit(code & 0x1F);
  if (code == 127) return Emit(8);
  if (code < 0x80) return Emit(code);
  EmitUnicode(static_cast<char32_t>(code));
}

void KeyDecoder::EmitSs3(const std::string& params, uint8_t final, bool alt) {
  unsigned mods = params.empty() ? 0 : Modifiers(Params(params).back());
  if (alt) mods |= Alt;
  if (EmitLetterKey(final, mods, Ctrl)) return;  // rxvt: Ctrl+arrows as a-d
  // The keypad in application mode.
  if (final >= 'p' && final <= 'y') return Emit('0' + final - 'p');
  switch (final) {
    case 'M': return Emit(13);
    case 'j': return Emit('*');
    case 'k': return Emit('+');
    case 'l': return Emit(',');
    case 'm': return Emit('-');
    case 'n': return Emit('.');
    case 'o': return Emit('/');
    default: return;  // unknown: dropped
  }
}

void KeyDecoder::EmitCsi(const std::string& paramText, uint8_t final, bool alt) {
  if (!paramText.empty() && (paramText[0] < '0' || paramText[0] > ';')) return;  // private forms: not keys
  std::vector<int> p = Params(paramText);
  for (int v : p)
    if (v == -2) return;
  auto param = [&p](size_t i, int absent) { return i < p.size() && p[i] >= 0 ? p[i] : absent; };
  unsigned mods = Modifiers(param(1, 1));
  if (alt) mods |= Alt;

  if (EmitLetterKey(final, mods, Shift)) return;  // rxvt: Shift+arrows as a-d
  switch (final) {
    case 'Z': return Emit(Extended(15));                    // Shift+Tab
    case 'u': return EmitModifiedChar(param(0, -1), mods);  // "code ; modifiers u"
    case '~':
    case '$':
    case '^':
    case '@': break;
    default: return;  // unknown: dropped
  }
  if (final == '$') mods |= Shift;
  if (final == '^') mods |= Ctrl;
  if (final == '@') mods |= Ctrl | Shift;
  const int code = param(0, -1);
  if (code == 27) return EmitModifiedChar(param(2, -1), mods);  // modifyOtherKeys: 27 ; modifiers ; character ~
  const bool vt220Shift = family_ != TerminalFamily::Xterm;     // 23 and 24 are Shift+F1, Shift+F2 there
  Named key = Named::None;
  unsigned extra = 0;
  switch (code) {
    case 1: key = Named::Home; break;
    case 2: key = Named::Ins; break;
    case 3: key = Named::Del; break;
    case 4: key = Named::End; break;
    case 5: key = Named::PgUp; break;
    case 6: key = Named::PgDn; break;
    case 7: key = Named::Home; break;
    case 8: key = Named::End; break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: key = FKey(code - 10); break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: key = FKey(code - 11); break;
    case 23:
    case 24:
      if (vt220Shift && final == '~') {
        key = FKey(code - 22);
        extra = Shift;
      } else {
        key = FKey(code - 12);
      }
      break;
    case 25:
    case 26:
      key = FKey(code - 22);
      extra = Shift;
      break;
    case 28:
    case 29:
      key = FKey(code - 23);
      extra = Shift;
      break;
    case 31:
    case 32:
    case 33:
    case 34:
      key = FKey(code - 24);
      extra = Shift;
      break;
    default: return;  // unknown: dropped
  }
  Emit(NamedKey(key, mods | extra));
}

}  // namespace qx
