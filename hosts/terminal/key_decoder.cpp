#include "hosts/terminal/key_decoder.h"

#include <climits>

#include "hosts/glyphs/cp437.h"
#include "platform/host.h"

namespace qx {

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Bel = 0x07;
constexpr uint8_t Del = 0x7F;
constexpr uint8_t St8 = 0x9C;  // ST as one 8-bit control
constexpr std::string_view PasteEnd = "\x1b[201~";

// What a byte is to the states of a sequence.
enum class Class : uint8_t {
  Control,       // 00h-1Fh but ESC, and DEL: breaks a sequence
  Escape,        // ESC
  Digit,         // a parameter's digit
  Separator,     // ';' between parameters
  Marker,        // < = > ?: a private form when it comes first
  Intermediate,  // 20h-2Fh and ':': no parameter of a key has them
  Dollar,        // '$': an intermediate, but ends rxvt's shifted keys
  Final,         // 40h-7Eh: ends a sequence
  High,          // 80h-FFh: C1 controls, UTF-8
};

constexpr std::array<Class, 256> Classes = [] {
  std::array<Class, 256> c{};
  for (int b = 0; b < 256; ++b) {
    if (b == Esc)
      c[b] = Class::Escape;
    else if (b < 0x20 || b == Del)
      c[b] = Class::Control;
    else if (b >= 0x80)
      c[b] = Class::High;
    else if (b >= '0' && b <= '9')
      c[b] = Class::Digit;
    else if (b == ';')
      c[b] = Class::Separator;
    else if (b >= '<' && b <= '?')
      c[b] = Class::Marker;
    else if (b == '$')
      c[b] = Class::Dollar;
    else if (b < 0x40)
      c[b] = Class::Intermediate;  // 20h-2Fh and ':'
    else
      c[b] = Class::Final;
  }
  return c;
}();

// Strings of a reply: OSC, DCS, SOS, PM, APC as the byte after ESC, or as one 8-bit byte.
bool StringIntroducer(uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }
bool EightBitStringIntroducer(uint8_t b) { return b == 0x9D || b == 0x90 || b == 0x98 || b == 0x9E || b == 0x9F; }

// ---- The table of sequences.

using Outcome = KeyDecoder::Outcome;
using Parameters = KeyDecoder::Parameters;

// How a sequence begins.
enum class Intro : uint8_t { Csi, Ss3, Linux };  // ESC [, ESC O, ESC [ [

// What the parameters of a row must be.
struct Form {
  enum Kind : uint8_t {
    Any,       // whatever they are (a modifier is the second)
    Bare,      // none at all
    First,     // the first is Number
    Position,  // two, and a row above 1 or a column above 16: a cursor position report
  };
  Kind What = Any;
  int Number = 0;
};
constexpr Form AnyForm{Form::Any}, Bare{Form::Bare}, Position{Form::Position};
constexpr Form First(int n) { return {Form::First, n}; }

// What a row gives.
enum class Gives : uint8_t {
  Key,        // Key with the sequence's modifiers and the row's
  Exactly,    // Key with the row's modifiers alone
  Character,  // Char
  CodeForm,   // "code ; modifiers u": the character of the first parameter
  OtherKeys,  // xterm's modifyOtherKeys "27 ; modifiers ; code ~": the character of the third
  Reply,      // a report, a reply or an event: no key
  PasteStart,
};

enum Families : uint8_t { XtermOnly = 1, LinuxOnly = 2, RxvtOnly = 4, Vt220 = LinuxOnly | RxvtOnly, All = 7 };

struct SequenceRow {
  Intro From;
  std::string_view Finals;  // any of these final bytes
  Form Params;
  Gives What;
  PcKey Key = PcKey::F1;
  unsigned Held = 0;
  uint8_t Char = 0;
  uint8_t Sent = All;
};

constexpr SequenceRow KeyRow(Intro from, std::string_view finals, Form params, PcKey key, unsigned held = 0,
                             uint8_t sent = All) {
  return {from, finals, params, Gives::Key, key, held, 0, sent};
}
constexpr SequenceRow KeypadRow(std::string_view final, uint8_t ch) {
  return {Intro::Ss3, final, AnyForm, Gives::Character, PcKey::F1, 0, ch, All};
}
constexpr SequenceRow Row(Intro from, std::string_view finals, Form params, Gives what) {
  return {from, finals, params, what};
}

// The forms that number a key: VT220's "n ~", rxvt's "n $" (Shift), "n ^" (Ctrl) and "n @" (Ctrl+Shift).
constexpr std::string_view Numbered = "~$^@";

// The first row that matches is taken.
constexpr Intro Csi = Intro::Csi, Ss3 = Intro::Ss3, LinuxF = Intro::Linux;
// clang-format off
constexpr SequenceRow Sequences[] = {
    // xterm's letters, a modifier as the second parameter (ESC [ 1 ; 5 A); a
    // position report wears F3's final.
    Row(Csi, "R", Position, Gives::Reply),
    KeyRow(Csi, "A", AnyForm, PcKey::Up),    KeyRow(Csi, "B", AnyForm, PcKey::Down),
    KeyRow(Csi, "C", AnyForm, PcKey::Right), KeyRow(Csi, "D", AnyForm, PcKey::Left),
    KeyRow(Csi, "H", AnyForm, PcKey::Home),  KeyRow(Csi, "F", AnyForm, PcKey::End),
    KeyRow(Csi, "P", AnyForm, PcKey::F1),    KeyRow(Csi, "Q", AnyForm, PcKey::F2),
    KeyRow(Csi, "R", AnyForm, PcKey::F3),    KeyRow(Csi, "S", AnyForm, PcKey::F4),
    // rxvt's Shift+arrows.
    KeyRow(Csi, "a", AnyForm, PcKey::Up, ShiftHeld),    KeyRow(Csi, "b", AnyForm, PcKey::Down, ShiftHeld),
    KeyRow(Csi, "c", AnyForm, PcKey::Right, ShiftHeld), KeyRow(Csi, "d", AnyForm, PcKey::Left, ShiftHeld),
    {Csi, "Z", AnyForm, Gives::Exactly, PcKey::Tab, ShiftHeld},
    Row(Csi, "u", AnyForm, Gives::CodeForm),
    Row(Csi, "I", Bare, Gives::Reply), Row(Csi, "O", Bare, Gives::Reply),  // focus in and out
    Row(Csi, "~", First(200), Gives::PasteStart),
    Row(Csi, "~", First(201), Gives::Reply),  // a paste's end without its start
    Row(Csi, Numbered, First(27), Gives::OtherKeys),
    KeyRow(Csi, Numbered, First(1), PcKey::Home),  KeyRow(Csi, Numbered, First(2), PcKey::Ins),
    KeyRow(Csi, Numbered, First(3), PcKey::Del),   KeyRow(Csi, Numbered, First(4), PcKey::End),
    KeyRow(Csi, Numbered, First(5), PcKey::PgUp),  KeyRow(Csi, Numbered, First(6), PcKey::PgDn),
    KeyRow(Csi, Numbered, First(7), PcKey::Home),  KeyRow(Csi, Numbered, First(8), PcKey::End),  // rxvt
    KeyRow(Csi, Numbered, First(11), PcKey::F1),   KeyRow(Csi, Numbered, First(12), PcKey::F2),
    KeyRow(Csi, Numbered, First(13), PcKey::F3),   KeyRow(Csi, Numbered, First(14), PcKey::F4),
    KeyRow(Csi, Numbered, First(15), PcKey::F5),   KeyRow(Csi, Numbered, First(17), PcKey::F6),
    KeyRow(Csi, Numbered, First(18), PcKey::F7),   KeyRow(Csi, Numbered, First(19), PcKey::F8),
    KeyRow(Csi, Numbered, First(20), PcKey::F9),   KeyRow(Csi, Numbered, First(21), PcKey::F10),
    // 23 and 24 are Shift+F1 and Shift+F2 on the Linux console and rxvt, F11 and F12 on xterm.
    KeyRow(Csi, "~", First(23), PcKey::F1, ShiftHeld, Vt220), KeyRow(Csi, "~", First(24), PcKey::F2, ShiftHeld, Vt220),
    KeyRow(Csi, Numbered, First(23), PcKey::F11),  KeyRow(Csi, Numbered, First(24), PcKey::F12),
    KeyRow(Csi, Numbered, First(25), PcKey::F3, ShiftHeld), KeyRow(Csi, Numbered, First(26), PcKey::F4, ShiftHeld),
    KeyRow(Csi, Numbered, First(28), PcKey::F5, ShiftHeld), KeyRow(Csi, Numbered, First(29), PcKey::F6, ShiftHeld),
    KeyRow(Csi, Numbered, First(31), PcKey::F7, ShiftHeld), KeyRow(Csi, Numbered, First(32), PcKey::F8, ShiftHeld),
    KeyRow(Csi, Numbered, First(33), PcKey::F9, ShiftHeld), KeyRow(Csi, Numbered, First(34), PcKey::F10, ShiftHeld),

    // SS3: application mode's arrows, Home and End, F1-F4, rxvt's Ctrl+arrows, the keypad.
    KeyRow(Ss3, "A", AnyForm, PcKey::Up),    KeyRow(Ss3, "B", AnyForm, PcKey::Down),
    KeyRow(Ss3, "C", AnyForm, PcKey::Right), KeyRow(Ss3, "D", AnyForm, PcKey::Left),
    KeyRow(Ss3, "H", AnyForm, PcKey::Home),  KeyRow(Ss3, "F", AnyForm, PcKey::End),
    KeyRow(Ss3, "P", AnyForm, PcKey::F1),    KeyRow(Ss3, "Q", AnyForm, PcKey::F2),
    KeyRow(Ss3, "R", AnyForm, PcKey::F3),    KeyRow(Ss3, "S", AnyForm, PcKey::F4),
    KeyRow(Ss3, "a", AnyForm, PcKey::Up, CtrlHeld),    KeyRow(Ss3, "b", AnyForm, PcKey::Down, CtrlHeld),
    KeyRow(Ss3, "c", AnyForm, PcKey::Right, CtrlHeld), KeyRow(Ss3, "d", AnyForm, PcKey::Left, CtrlHeld),
    KeypadRow("p", '0'), KeypadRow("q", '1'), KeypadRow("r", '2'), KeypadRow("s", '3'), KeypadRow("t", '4'),
    KeypadRow("u", '5'), KeypadRow("v", '6'), KeypadRow("w", '7'), KeypadRow("x", '8'), KeypadRow("y", '9'),
    KeypadRow("M", 13),  KeypadRow("j", '*'), KeypadRow("k", '+'), KeypadRow("l", ','), KeypadRow("m", '-'),
    KeypadRow("n", '.'), KeypadRow("o", '/'),

    // The Linux console's F1-F5.
    KeyRow(LinuxF, "A", AnyForm, PcKey::F1), KeyRow(LinuxF, "B", AnyForm, PcKey::F2),
    KeyRow(LinuxF, "C", AnyForm, PcKey::F3), KeyRow(LinuxF, "D", AnyForm, PcKey::F4),
    KeyRow(LinuxF, "E", AnyForm, PcKey::F5),
};
// clang-format on

// Modifiers that rxvt's final bytes mean.
unsigned FinalHeld(uint8_t final) {
  switch (final) {
    case '$': return ShiftHeld;
    case '^': return CtrlHeld;
    case '@': return CtrlHeld | ShiftHeld;
    default: return 0;
  }
}

bool Matches(const Form& f, const Parameters& p) {
  switch (f.What) {
    case Form::Any: return true;
    case Form::Bare: return p.Bytes == 0;
    case Form::First: return p.At(0, Parameters::Absent) == f.Number;
    case Form::Position: return p.Count == 2 && (p.At(0, 1) > 1 || p.At(1, 1) > 16);
  }
  return false;
}

uint8_t FamilyBit(TerminalFamily f) {
  switch (f) {
    case TerminalFamily::Xterm: return XtermOnly;
    case TerminalFamily::Linux: return LinuxOnly;
    case TerminalFamily::Rxvt: return RxvtOnly;
  }
  return XtermOnly;
}

const SequenceRow* Lookup(Intro from, uint8_t final, const Parameters& p, TerminalFamily family) {
  for (const SequenceRow& row : Sequences)
    if (row.From == from && row.Finals.find(static_cast<char>(final)) != std::string_view::npos &&
        (row.Sent & FamilyBit(family)) && Matches(row.Params, p))
      return &row;
  return nullptr;
}

// Modifier bits from xterm's parameter 1 + Shift + 2 Alt + 4 Ctrl (+ 8 Meta, taken as Alt).
unsigned Modifiers(int parameter) {
  if (parameter < 2) return 0;
  const unsigned m = static_cast<unsigned>(parameter - 1);
  unsigned held = 0;
  if (m & 1) held |= ShiftHeld;
  if (m & (2 | 8)) held |= AltHeld;
  if (m & 4) held |= CtrlHeld;
  return held;
}

// The reverse of the glyph table, for characters a terminal sends as UTF-8.
int Cp437FromUnicode(char32_t cp) {
  for (int b = 0x80; b < 0x100; ++b)
    if (Cp437Unicode[b] == cp) return b;
  return -1;
}

// Alt with a character: its PC code, or -1 when the PC has none.
int AltKey(uint8_t ch) {
  PcKey key;
  if (ch == Del) ch = 8;  // the Backspace key
  return KeyTyping(ch, key) ? ExtendedCode(key, AltHeld) : -1;
}

// A character with modifiers, from the forms that spell both out as numbers.
Outcome ModifiedCharacter(int code, unsigned held) {
  if (code < 0) return {Outcome::NoKey};
  int key;
  if (held & AltHeld) {
    key = code < 0x80 ? AltKey(static_cast<uint8_t>(code)) : -1;
  } else if ((held & CtrlHeld) && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) {
    key = code & 0x1F;
  } else if (code == Del) {
    key = 8;
  } else {
    key = code < 0x80 ? code : Cp437FromUnicode(static_cast<char32_t>(code));
  }
  return key >= 0 ? Outcome{Outcome::Key, key} : Outcome{Outcome::NoKey};
}

// The outcome of a complete sequence.
Outcome Decode(Intro from, uint8_t final, const Parameters& p, bool alt, TerminalFamily family) {
  unsigned held = alt ? AltHeld : 0;
  if (from == Csi) {
    // Private forms (< = > ? first) are replies and reports: no key uses them.
    if (p.Private) return {Outcome::Reply};
    if (p.NotNumbers) return {Outcome::Unknown};
    for (size_t i = 0; i < p.Count; ++i)
      if (p.Values[i] == Parameters::NotANumber) return {Outcome::Unknown};
    held |= Modifiers(p.At(1, 1));
  } else if (from == Ss3 && p.Bytes > 0) {
    held |= Modifiers(p.Values[p.Count - 1]);  // the old form: ESC O 5 P
  }
  const SequenceRow* row = Lookup(from, final, p, family);
  if (!row) return {Outcome::Unknown};
  auto key = [](int code) { return code >= 0 ? Outcome{Outcome::Key, code} : Outcome{Outcome::NoKey}; };
  switch (row->What) {
    case Gives::Key: return key(ExtendedCode(row->Key, held | row->Held | FinalHeld(final)));
    case Gives::Exactly: return key(ExtendedCode(row->Key, row->Held));
    case Gives::Character: return {Outcome::Key, row->Char};
    case Gives::CodeForm: return ModifiedCharacter(p.At(0, -1), held);
    case Gives::OtherKeys: return ModifiedCharacter(p.At(2, -1), held | FinalHeld(final));
    case Gives::Reply: return {Outcome::Reply};
    case Gives::PasteStart: return {Outcome::PasteStart};
  }
  return {Outcome::Unknown};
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
    Step(data[i]);
    lastByte_ = nowMs;
  }
}

int KeyDecoder::MsUntilDeadline(uint64_t nowMs) const {
  uint64_t deadline = 0;
  switch (state_) {
    case State::Ground: return -1;
    case State::Utf8: deadline = since_ + SequenceTimeoutMs; break;
    case State::Escape:
    case State::EscapeEscape: deadline = since_ + escDelayMs_; break;
    case State::Csi:
    case State::CsiLinux:
    case State::Mouse:
    case State::Ss3: deadline = since_ + SequenceTimeoutMs; break;
    case State::Paste: deadline = lastByte_ + PasteTimeoutMs; break;
    case State::CsiIgnore:
    case State::String:
    case State::StringEscape: deadline = lastByte_ + SequenceTimeoutMs; break;
  }
  return deadline <= nowMs ? 0 : static_cast<int>(deadline - nowMs);
}

void KeyDecoder::Expire(uint64_t nowMs) {
  if (state_ == State::Ground || MsUntilDeadline(nowMs) > 0) return;
  switch (state_) {
    case State::Escape:
    case State::EscapeEscape:
      // Lone ESCs: each is a key. What comes soon after may be the rest of a
      // sequence that a slow link cut after its ESC.
      for (int i = state_ == State::Escape ? 1 : 2; i > 0; --i) Emit(Esc);
      lateTailUntil_ = nowMs + SequenceTimeoutMs;
      break;
    case State::Csi:
    case State::CsiLinux:
    case State::Mouse:
    case State::Ss3:
      if (late_) return EmitTail();  // a late rest cut short: its bytes were typed
      // ESC O alone is Alt+O; anything else is a sequence cut short: dropped whole.
      if (state_ == State::Ss3 && escapes_ == 1 && tailLength_ == 1) Emit(AltKey('O'));
      break;
    default:
      // A UTF-8 character cut short is dropped; a silent string, paste or over-long sequence has ended.
      break;
  }
  Enter(State::Ground);
}

void KeyDecoder::Step(uint8_t b) {
  switch (state_) {
    case State::Ground: return GroundByte(b);
    case State::Utf8: return Utf8Byte(b);
    case State::Escape: return EscapeByte(b);
    case State::EscapeEscape: return EscapeEscapeByte(b);
    case State::Csi: return CsiByte(b);
    case State::CsiLinux:
      if (Broken(b)) return;
      Record(b);
      return Finish(Decode(LinuxF, b, params_, escapes_ == 2, family_));
    case State::Mouse:
      // Three bytes of any value: a button and two coordinates.
      Record(b);
      if (tailLength_ == 5) Finish({Outcome::Reply});  // [ M and the three
      return;
    case State::Ss3: return Ss3Byte(b);
    case State::CsiIgnore:
      // An over-long sequence ends at its final byte; an ESC begins another.
      if (Classes[b] == Class::Escape) return StartEscape();
      if (b >= 0x40 && b <= 0x7E) Enter(State::Ground);
      return;
    case State::String:
    case State::StringEscape: return StringByte(b);
    case State::Paste: return PasteByte(b);
  }
}

void KeyDecoder::GroundByte(uint8_t b) {
  const bool lateWindow = now_ < lateTailUntil_;
  lateTailUntil_ = 0;
  switch (Classes[b]) {
    case Class::Escape: return StartEscape();
    case Class::High:
      if (EightBitStringIntroducer(b)) return StartString(true);
      // A reply in 8-bit controls: 9Bh as ESC [ (it is no character in UTF-8 or Latin-1).
      if (b == 0x9B) {
        since_ = now_;
        return StartSequence(State::Csi, '[', 1, false);
      }
      // A UTF-8 lead byte begins a character; a stray continuation byte or ST is dropped.
      if (b >= 0xC2 && b <= 0xF4) {
        utf8Needed_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        codePoint_ = b & (utf8Needed_ == 1 ? 0x1F : utf8Needed_ == 2 ? 0x0F : 0x07);
        since_ = now_;
        Enter(State::Utf8);
      }
      return;
    case Class::Control:
      if (b == 0x00) return Emit(Extended(3));  // Ctrl-@ (Ctrl-2 on the PC)
      if (b == Del) return Emit(8);             // the Backspace key
      return Emit(b);
    default:
      if ((b == '[' || b == 'O') && lateWindow) {
        // The rest of a sequence whose ESC already counted as a key.
        since_ = now_;
        return StartSequence(b == '[' ? State::Csi : State::Ss3, b, 1, true);
      }
      return Emit(b);
  }
}

void KeyDecoder::Utf8Byte(uint8_t b) {
  if ((b & 0xC0) != 0x80) {
    // Not a continuation: the character is dropped, the byte read afresh.
    Enter(State::Ground);
    return GroundByte(b);
  }
  codePoint_ = (codePoint_ << 6) | (b & 0x3F);
  if (--utf8Needed_ > 0) return;
  Enter(State::Ground);
  if (const int key = Cp437FromUnicode(codePoint_); key >= 0) Emit(key);
}

void KeyDecoder::StartEscape() {
  since_ = now_;
  late_ = false;
  Enter(State::Escape);
}

void KeyDecoder::StartSequence(State s, uint8_t introducer, uint8_t escapes, bool late) {
  escapes_ = escapes;
  late_ = late;
  tailLength_ = 0;
  params_ = Parameters{};
  params_.Values[0] = Parameters::Absent;
  Record(introducer);
  Enter(s);
}

void KeyDecoder::StartString(bool eightBit) {
  stringEightBit_ = eightBit;
  stringBytes_ = 0;
  Enter(State::String);
}

void KeyDecoder::EscapeByte(uint8_t b) {
  // ESC ESC: rxvt's Alt with a sequence may follow. ESC [ and ESC O: a sequence begins.
  if (b == Esc) return Enter(State::EscapeEscape);
  if (b == '[') return StartSequence(State::Csi, b, 1, false);
  if (b == 'O') return StartSequence(State::Ss3, b, 1, false);
  if (StringIntroducer(b)) return StartString(false);
  Enter(State::Ground);
  // Alt with a character beyond ASCII has no PC code: the character counts alone.
  if (Classes[b] == Class::High) return GroundByte(b);
  // ESC then a key within the ESC delay: Alt+key.
  if (const int key = AltKey(b); key >= 0) Emit(key);
}

void KeyDecoder::EscapeEscapeByte(uint8_t b) {
  if (b == '[') return StartSequence(State::Csi, b, 2, false);
  if (b == 'O') return StartSequence(State::Ss3, b, 2, false);
  // Two ESCs that begin no longer sequence are two ESC keys: the first
  // counts now, the second begins afresh with this byte.
  Emit(Esc);
  StartEscape();
  EscapeByte(b);
}

bool KeyDecoder::Broken(uint8_t b) {
  switch (Classes[b]) {
    case Class::Escape:
      // An ESC breaks the sequence and begins the next one.
      Abandon();
      StartEscape();
      return true;
    case Class::Control:
    case Class::High: {
      // Any other control byte breaks the sequence: dropped with it, unless
      // the sequence was a late rest, whose bytes were typed.
      const bool late = late_;
      Abandon();
      if (late) GroundByte(b);
      return true;
    }
    default: return false;
  }
}

void KeyDecoder::Record(uint8_t b) {
  if (tailLength_ < tail_.size()) tail_[tailLength_++] = b;
}

void KeyDecoder::Gather(uint8_t b) {
  Parameters& p = params_;
  ++p.Bytes;
  int& value = p.Values[p.Count - 1];
  switch (Classes[b]) {
    case Class::Digit:
      if (value == Parameters::NotANumber) return;
      if (value == Parameters::Absent) value = 0;
      if (value > (INT_MAX - (b - '0')) / 10)
        value = Parameters::NotANumber;  // too large for any key
      else
        value = value * 10 + (b - '0');
      return;
    case Class::Separator:
      if (p.Count == p.Values.size()) {
        p.NotNumbers = true;
        return;
      }
      p.Values[p.Count++] = Parameters::Absent;
      return;
    case Class::Marker:
      if (p.Bytes == 1) {
        p.Private = true;
        return;
      }
      p.NotNumbers = true;
      return;
    default: p.NotNumbers = true; return;
  }
}

void KeyDecoder::CheckLength() {
  if (escapes_ + tailLength_ <= MaxSequence) return;
  if (late_) return EmitTail();
  Enter(State::CsiIgnore);
}

void KeyDecoder::CsiByte(uint8_t b) {
  if (Broken(b)) return;
  Record(b);
  const Class c = Classes[b];
  if (params_.Bytes == 0 && b == 'M') return Enter(State::Mouse);  // an X10 mouse report begins
  if (params_.Bytes == 0 && b == '[') return Enter(State::CsiLinux);
  if (c == Class::Final) return Finish(Decode(Csi, b, params_, escapes_ == 2, family_));
  // '$' ends rxvt's shifted keys, which have plain numbers.
  if (c == Class::Dollar && !params_.Private) return Finish(Decode(Csi, b, params_, escapes_ == 2, family_));
  Gather(b);
  CheckLength();
}

void KeyDecoder::Ss3Byte(uint8_t b) {
  if (Broken(b)) return;
  Record(b);
  const Class c = Classes[b];
  // Optional digits (an old modifier form), then one final byte.
  if (c != Class::Digit && c != Class::Separator) return Finish(Decode(Ss3, b, params_, escapes_ == 2, family_));
  Gather(b);
  CheckLength();
}

void KeyDecoder::StringByte(uint8_t b) {
  if (state_ == State::StringEscape) {
    if (b == '\\') return Enter(State::Ground);  // ST
    // Any other escape ends the string and is a sequence of its own.
    StartEscape();
    return EscapeByte(b);
  }
  if (b == Bel || (b == St8 && stringEightBit_)) return Enter(State::Ground);
  if (b == Esc) return Enter(State::StringEscape);
  if (++stringBytes_ > MaxStringBytes) {
    // Too long for a reply: what follows is read as keys.
    Enter(State::Ground);
    GroundByte(b);
  }
}

void KeyDecoder::PasteByte(uint8_t b) {
  // Everything up to the end marker is dropped: a viewer has nothing to paste into.
  if (b == static_cast<uint8_t>(PasteEnd[pasteMatched_])) {
    if (++pasteMatched_ == PasteEnd.size()) Enter(State::Ground);
    return;
  }
  pasteMatched_ = b == Esc ? 1 : 0;
}

void KeyDecoder::Finish(Outcome o) {
  if (late_ && o.What == Outcome::Unknown) return EmitTail();
  const bool late = late_;
  late_ = false;
  Enter(State::Ground);
  switch (o.What) {
    case Outcome::Key:
      // A late rest of a key is dropped: its ESC already counted.
      if (!late) Emit(o.Value);
      return;
    case Outcome::PasteStart: pasteMatched_ = 0; return Enter(State::Paste);
    default: return;  // a key without a PC code, a reply or report, or unknown: nothing
  }
}

void KeyDecoder::Abandon() {
  if (late_) return EmitTail();
  Enter(State::Ground);
}

void KeyDecoder::EmitTail() {
  // The bytes after the ESC, each its own key.
  for (size_t i = 0; i < tailLength_; ++i) Emit(tail_[i]);
  late_ = false;
  Enter(State::Ground);
}

}  // namespace qx
