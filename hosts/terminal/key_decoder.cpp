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
constexpr uint8_t Bel = 0x07;
constexpr uint8_t Csi8 = 0x9B;  // CSI as one 8-bit control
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

namespace {

// Alt with a character: its PC code, or -1 when the PC has none.
int AltKey(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return Extended(AltLetters[ch - 'a']);
  if (ch >= 'A' && ch <= 'Z') return Extended(AltLetters[ch - 'A']);
  if (ch >= '1' && ch <= '9') return Extended(120 + ch - '1');
  switch (ch) {
    case '0': return Extended(129);
    case '-': return Extended(130);
    case '=': return Extended(131);
    case 0x7F:
    case 0x08: return Extended(14);   // Alt+Backspace
    case 0x0D: return Extended(28);   // Alt+Enter
    case 0x09: return Extended(165);  // Alt+Tab
    default: return -1;
  }
}

// The final letters that xterm's CSI and SS3 forms share: arrows, Home, End,
// F1-F4; lower-case a-d are rxvt's arrows with the modifier Lower. -1: not one of them.
int LetterKey(uint8_t final, unsigned mods, unsigned lower) {
  // clang-format off
  switch (final) {
    case 'A': case 'a': return NamedKey(Named::Up, final == 'a' ? mods | lower : mods);
    case 'B': case 'b': return NamedKey(Named::Down, final == 'b' ? mods | lower : mods);
    case 'C': case 'c': return NamedKey(Named::Right, final == 'c' ? mods | lower : mods);
    case 'D': case 'd': return NamedKey(Named::Left, final == 'd' ? mods | lower : mods);
    case 'H': return NamedKey(Named::Home, mods);
    case 'F': return NamedKey(Named::End, mods);
    case 'P': case 'Q': case 'R': case 'S': return NamedKey(FKey(final - 'P' + 1), mods);
    default: return -1;
  }
  // clang-format on
}

// A string of a reply: OSC, DCS, SOS, PM, APC as the byte after ESC, or as one 8-bit byte.
bool StringIntroducer(uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }
bool EightBitStringIntroducer(uint8_t b) { return b == 0x9D || b == 0x90 || b == 0x98 || b == 0x9E || b == 0x9F; }

// CSI forms whose first parameter byte is one of < = > ? are private: no
// key uses them, terminals send them as replies and reports (device
// attributes, SGR mouse, mode reports).
bool PrivateMarker(uint8_t b) { return b >= '<' && b <= '?'; }

constexpr std::string_view PasteEnd = "\x1b[201~";

}  // namespace

void KeyDecoder::Feed(const uint8_t* data, size_t size, uint64_t nowMs) {
  // Bytes that come after the deadline of what is pending do not belong to it.
  Expire(nowMs);
  now_ = nowMs;
  for (size_t i = 0; i < size; ++i) {
    Byte(data[i]);
    lastByte_ = nowMs;
  }
}

int KeyDecoder::MsUntilDeadline(uint64_t nowMs) const {
  uint64_t deadline;
  switch (mode_) {
    case Mode::Ground: return -1;
    case Mode::Utf8: deadline = since_ + SequenceTimeoutMs; break;
    case Mode::Escape:
      deadline = since_ + (seq_ == "\x1b" || seq_ == "\x1b\x1b" ? escDelayMs_ : SequenceTimeoutMs);
      break;
    case Mode::Paste: deadline = lastByte_ + PasteTimeoutMs; break;
    default: deadline = lastByte_ + SequenceTimeoutMs; break;
  }
  return deadline <= nowMs ? 0 : static_cast<int>(deadline - nowMs);
}

void KeyDecoder::Expire(uint64_t nowMs) {
  if (mode_ == Mode::Ground || MsUntilDeadline(nowMs) > 0) return;
  if (mode_ == Mode::Escape) {
    if (late_) return EmitTail();  // a late rest cut short: its bytes were typed
    if (seq_ == "\x1b" || seq_ == "\x1b\x1b") {
      // Lone ESCs: each is a key. What comes soon after may be the rest of a
      // sequence that a slow link cut after its ESC.
      for (size_t i = 0; i < seq_.size(); ++i) Emit(Esc);
      lateTailUntil_ = nowMs + SequenceTimeoutMs;
    } else if (seq_ == "\x1bO") {
      Emit(AltKey('O'));
    }
    // Anything else is a sequence cut short: dropped whole.
  }
  // A UTF-8 character cut short is dropped; a silent string, paste or over-long sequence has ended.
  seq_.clear();
  mode_ = Mode::Ground;
}

void KeyDecoder::Emit(int key) {
  if (keys_.size() >= capacity_)
    ++dropped_;
  else
    keys_.push_back(key);
}

int KeyDecoder::Unicode(char32_t cp) const { return Cp437FromUnicode(cp); }

void KeyDecoder::Byte(uint8_t b) {
  switch (mode_) {
    case Mode::Ground: return GroundByte(b);
    case Mode::Escape: return EscapeByte(b);
    case Mode::String: return StringByte(b);
    case Mode::Paste: return PasteByte(b);
    case Mode::Discard:
      // An over-long sequence ends at its final byte; an ESC begins another.
      if (b == Esc) return StartEscape(false);
      if (b >= 0x40 && b <= 0x7E) mode_ = Mode::Ground;
      return;
    case Mode::Utf8: break;
  }
  // A UTF-8 character in progress.
  if ((b & 0xC0) != 0x80) {
    seq_.clear();
    mode_ = Mode::Ground;
    return GroundByte(b);
  }
  seq_.push_back(static_cast<char>(b));
  const uint8_t lead = static_cast<uint8_t>(seq_[0]);
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (seq_.size() < need) return;
  char32_t cp = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < need; ++i) cp = (cp << 6) | (static_cast<uint8_t>(seq_[i]) & 0x3F);
  seq_.clear();
  mode_ = Mode::Ground;
  if (const int key = Unicode(cp); key >= 0) Emit(key);
}

void KeyDecoder::GroundByte(uint8_t b) {
  const bool lateWindow = now_ < lateTailUntil_;
  lateTailUntil_ = 0;
  if (b == Esc) return StartEscape(false);
  if ((b == '[' || b == 'O') && lateWindow) {
    // The rest of a sequence whose ESC already counted as a key.
    StartEscape(true);
    seq_.push_back(static_cast<char>(b));
    return;
  }
  if (b >= 0x80) {
    if (EightBitStringIntroducer(b)) return StartString(true);
    if (b == Csi8) {
      // A reply in 8-bit controls: as ESC [ (0x9B is no character in UTF-8 or Latin-1).
      StartEscape(false);
      seq_.push_back('[');
      return;
    }
    // A UTF-8 lead byte begins a character; a stray continuation byte or ST is dropped.
    if (b >= 0xC2 && b <= 0xF4) {
      seq_.assign(1, static_cast<char>(b));
      since_ = now_;
      mode_ = Mode::Utf8;
    }
    return;
  }
  switch (b) {
    case 0x00: return Emit(Extended(3));  // Ctrl-@ (Ctrl-2 on the PC)
    case 0x7F: return Emit(8);            // the Backspace key
    default: return Emit(b);
  }
}

void KeyDecoder::StartEscape(bool late) {
  mode_ = Mode::Escape;
  seq_.assign(1, static_cast<char>(Esc));
  since_ = now_;
  late_ = late;
}

void KeyDecoder::StartString(bool eightBit) {
  seq_.clear();
  mode_ = Mode::String;
  stringEightBit_ = eightBit;
  stringEsc_ = false;
  stringBytes_ = 0;
}

void KeyDecoder::EscapeByte(uint8_t b) {
  if (seq_ == "\x1b") {
    if (b == Esc || b == '[' || b == 'O') {
      // ESC ESC: rxvt's Alt with a sequence may follow. ESC [ and ESC O: a sequence begins.
      seq_.push_back(static_cast<char>(b));
      return;
    }
    if (StringIntroducer(b)) return StartString(false);
    seq_.clear();
    mode_ = Mode::Ground;
    // Alt with a character beyond ASCII has no PC code: the character counts alone.
    if (b >= 0x80) return GroundByte(b);
    // ESC then a key within the ESC delay: Alt+key.
    if (const int key = AltKey(b); key >= 0) Emit(key);
    return;
  }
  if (seq_ == "\x1b\x1b") {
    if (b == '[' || b == 'O') {
      seq_.push_back(static_cast<char>(b));
      return;
    }
    // Two ESCs that begin no longer sequence are two ESC keys: the first
    // counts now, the second begins afresh with this byte.
    Emit(Esc);
    StartEscape(false);
    return EscapeByte(b);
  }
  const size_t start = seq_[1] == Esc ? 2 : 1;  // where '[' or 'O' stands
  // An X10 mouse report: ESC [ M, then three bytes of any value.
  if (seq_[start] == '[' && seq_.size() > start + 1 && seq_[start + 1] == 'M') {
    seq_.push_back(static_cast<char>(b));
    if (seq_.size() == start + 5) Finish({Decoded::Reply});
    return;
  }
  if (b == Esc) {
    // An ESC breaks the sequence and begins the next one.
    Abandon();
    return StartEscape(false);
  }
  if (b < 0x20 || b >= 0x7F) {
    // Any other control byte breaks the sequence: dropped with it, unless
    // the sequence was a late rest, whose bytes were typed.
    const bool late = late_;
    Abandon();
    if (late) GroundByte(b);
    return;
  }
  seq_.push_back(static_cast<char>(b));
  const std::string_view body = std::string_view(seq_).substr(start + 1);
  bool complete;
  if (seq_[start] == 'O') {
    // SS3: optional digits (an old modifier form), then one final byte.
    complete = !(b >= '0' && b <= '9') && b != ';';
  } else if (body == "M") {
    return;  // an X10 mouse report begins
  } else if (body[0] == '[') {
    complete = body.size() >= 2;  // the Linux console's F1-F5: ESC [ [ A..E
  } else {
    // Parameter and intermediate bytes, then a final byte; '$' ends rxvt's
    // shifted keys, which have plain numbers.
    const bool final = b >= 0x40 && b <= 0x7E;
    complete = final || (b == '$' && !PrivateMarker(static_cast<uint8_t>(body[0])));
  }
  if (complete) return Finish(Sequence());
  if (seq_.size() > MaxSequence) {
    if (late_) return EmitTail();
    seq_.clear();
    mode_ = Mode::Discard;
  }
}

void KeyDecoder::StringByte(uint8_t b) {
  if (stringEsc_) {
    stringEsc_ = false;
    if (b == '\\') {
      mode_ = Mode::Ground;  // ST
      return;
    }
    // Any other escape ends the string and is a sequence of its own.
    StartEscape(false);
    return EscapeByte(b);
  }
  if (b == Bel || (b == 0x9C && stringEightBit_)) {
    mode_ = Mode::Ground;
    return;
  }
  if (b == Esc) {
    stringEsc_ = true;
    return;
  }
  if (++stringBytes_ > MaxStringBytes) {
    // Too long for a reply: what follows is read as keys.
    mode_ = Mode::Ground;
    GroundByte(b);
  }
}

void KeyDecoder::PasteByte(uint8_t b) {
  // Everything up to the end marker is dropped: a viewer has nothing to paste into.
  if (b == static_cast<uint8_t>(PasteEnd[pasteMatched_])) {
    if (++pasteMatched_ == PasteEnd.size()) mode_ = Mode::Ground;
    return;
  }
  pasteMatched_ = b == Esc ? 1 : 0;
}

void KeyDecoder::Finish(Decoded d) {
  if (late_ && d.What == Decoded::Unknown) return EmitTail();
  const bool late = late_;
  seq_.clear();
  late_ = false;
  mode_ = Mode::Ground;
  switch (d.What) {
    case Decoded::Key:
      // A late rest of a key is dropped: its ESC already counted.
      if (!late) Emit(d.Value);
      return;
    case Decoded::PasteStart:
      mode_ = Mode::Paste;
      pasteMatched_ = 0;
      return;
    default: return;  // a key without a PC code, a reply or report, or unknown: nothing
  }
}

void KeyDecoder::Abandon() {
  if (late_) return EmitTail();
  seq_.clear();
  mode_ = Mode::Ground;
}

void KeyDecoder::EmitTail() {
  // The bytes after the ESC, printable ASCII all, each its own key.
  for (size_t i = 1; i < seq_.size(); ++i) Emit(static_cast<uint8_t>(seq_[i]));
  seq_.clear();
  late_ = false;
  mode_ = Mode::Ground;
}

KeyDecoder::Decoded KeyDecoder::Sequence() const {
  // seq_ is ESC (ESC for rxvt's Alt), '[' or 'O', then a complete body.
  const size_t start = seq_[1] == Esc ? 2 : 1;
  const bool alt = start == 2;
  const std::string_view body = std::string_view(seq_).substr(start + 1);
  if (seq_[start] == 'O') return Ss3(body.substr(0, body.size() - 1), static_cast<uint8_t>(body.back()), alt);
  if (body[0] == '[') {
    const uint8_t f = static_cast<uint8_t>(body[1]);
    if (f >= 'A' && f <= 'E') return Key(NamedKey(FKey(f - 'A' + 1), alt ? unsigned{Alt} : 0u));
    return {Decoded::Unknown};
  }
  return Csi(body, alt);
}

KeyDecoder::Decoded KeyDecoder::Ss3(std::string_view params, uint8_t final, bool alt) const {
  unsigned mods = params.empty() ? 0 : Modifiers(Params(std::string(params)).back());
  if (alt) mods |= Alt;
  if (const int key = LetterKey(final, mods, Ctrl); key >= 0) return Key(key);  // rxvt: Ctrl+arrows as a-d
  // The keypad in application mode.
  if (final >= 'p' && final <= 'y') return Key('0' + final - 'p');
  switch (final) {
    case 'M': return Key(13);
    case 'j': return Key('*');
    case 'k': return Key('+');
    case 'l': return Key(',');
    case 'm': return Key('-');
    case 'n': return Key('.');
    case 'o': return Key('/');
    default: return {Decoded::Unknown};
  }
}

KeyDecoder::Decoded KeyDecoder::Csi(std::string_view body, bool alt) const {
  const uint8_t final = static_cast<uint8_t>(body.back());
  const std::string_view paramText = body.substr(0, body.size() - 1);
  if (!paramText.empty() && PrivateMarker(static_cast<uint8_t>(paramText[0]))) return {Decoded::Reply};
  const std::vector<int> p = Params(std::string(paramText));
  for (int v : p)
    if (v == -2) return {Decoded::Unknown};  // not numbers (':' sub-parameters and such)
  auto param = [&p](size_t i, int absent) { return i < p.size() && p[i] >= 0 ? p[i] : absent; };
  // A cursor position report: a row above 1, or a column above 16 (the
  // highest modifier), tells it from xterm's old modified F3.
  if (final == 'R' && p.size() == 2 && (param(0, 1) > 1 || param(1, 1) > 16)) return {Decoded::Reply};
  if ((final == 'I' || final == 'O') && paramText.empty()) return {Decoded::Reply};  // focus in, out
  unsigned mods = Modifiers(param(1, 1));
  if (alt) mods |= Alt;

  if (const int key = LetterKey(final, mods, Shift); key >= 0) return Key(key);  // rxvt: Shift+arrows as a-d
  // A character with modifiers, from the forms that spell both out as numbers.
  auto modifiedChar = [this](int code, unsigned m) -> Decoded {
    if (code < 0) return {Decoded::NoKey};
    int key = -1;
    if (m & Alt) {
      if (code < 0x80) key = AltKey(static_cast<uint8_t>(code));
    } else if ((m & Ctrl) && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) {
      key = code & 0x1F;
    } else if (code == 127) {
      key = 8;
    } else {
      key = code < 0x80 ? code : Unicode(static_cast<char32_t>(code));
    }
    return key >= 0 ? Key(key) : Decoded{Decoded::NoKey};
  };
  switch (final) {
    case 'Z': return Key(Extended(15));                 // Shift+Tab
    case 'u': return modifiedChar(param(0, -1), mods);  // "code ; modifiers u"
    case '~':
    case '$':
    case '^':
    case '@': break;
    default: return {Decoded::Unknown};
  }
  if (final == '$') mods |= Shift;
  if (final == '^') mods |= Ctrl;
  if (final == '@') mods |= Ctrl | Shift;
  const int code = param(0, -1);
  if (final == '~' && code == 200) return {Decoded::PasteStart};
  if (final == '~' && code == 201) return {Decoded::Reply};  // a paste's end without its start
  if (code == 27) return modifiedChar(param(2, -1), mods);   // modifyOtherKeys: 27 ; modifiers ; character ~
  const bool vt220Shift = family_ != TerminalFamily::Xterm;  // 23 and 24 are Shift+F1, Shift+F2 there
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
    default: return {Decoded::Unknown};
  }
  return Key(NamedKey(key, mods | extra));
}

}  // namespace qx
