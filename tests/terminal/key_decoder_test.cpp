#include "hosts/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard.h"
#include "support/keys.h"

namespace qx {
namespace {

using namespace test::keys;

// A decoder and the PC keyboard it types into.
struct Typed {
  Keyboard Keys;
  KeyDecoder Decoder;
  explicit Typed(TerminalFamily family = TerminalFamily::Xterm) : Decoder(Keys, family, 40) {}
  std::vector<int> Take() {
    std::vector<int> keys;
    while (Keys.KeyWaiting()) keys.push_back(Keys.TakeKey());
    return keys;
  }
};

std::vector<int> Decode(TerminalFamily family, const std::string& bytes) {
  Typed t(family);
  t.Decoder.Feed(bytes, 0);
  t.Decoder.Expire(10000);
  return t.Take();
}

struct Recorded {
  const char* Name;
  std::string Bytes;
  std::vector<int> Keys;
};

void CheckAll(TerminalFamily family, const std::vector<Recorded>& table) {
  for (const Recorded& r : table) EXPECT_EQ(Decode(family, r.Bytes), r.Keys) << r.Name;
}

TEST(KeyDecoder, PlainKeysAreTheirCharacters) {
  // clang-format off
  CheckAll(TerminalFamily::Xterm, {
      {"letters", "aZ", {'a', 'Z'}},
      {"Enter", "\r", {Enter}},
      {"Backspace as DEL", "\x7f", {Backspace}},
      {"Backspace as Ctrl-H", "\x08", {Backspace}},
      {"Tab", "\t", {Tab}},
      {"Ctrl-C", "\x03", {Ctrl('C')}},
      {"Ctrl-A and Ctrl-Z", "\x01\x1a", {Ctrl('A'), Ctrl('Z')}},
      {"Ctrl-@", std::string(1, '\0'), {CtrlAt}},
      {"UTF-8 as code page 437", "\xc3\xa9\xe2\x96\x91", {0x82, 0xB0}},
      {"UTF-8 with no PC glyph", "\xe2\x82\xac", {}},
      {"stray continuation byte", "\x80q", {'q'}},
  });
  // clang-format on
}

TEST(KeyDecoder, XtermFamily) {
  // clang-format off
  CheckAll(TerminalFamily::Xterm, {
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F1, F2, F3, F4}},
      {"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {F5, F6, F7, F8, F9, F10}},
      {"F11, F12", "\x1b[23~\x1b[24~", {F11, F12}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {Up, Down, Right, Left}},
      {"arrows, application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {Up, Down, Right, Left}},
      {"Home, End", "\x1b[H\x1b[F\x1bOH\x1bOF", {Home, End, Home, End}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ins, Del, PgUp, PgDn}},
      {"VT220 Home, End", "\x1b[1~\x1b[4~", {Home, End}},
      {"Shift+F1, Shift+F5", "\x1b[1;2P\x1b[15;2~", {ShiftF1, ShiftF5}},
      {"Shift+F6 (answers Y)", "\x1b[17;2~", {ShiftF6}},
      {"Ctrl+F4-F7", "\x1b[1;5S\x1b[15;5~\x1b[17;5~\x1b[18;5~", {CtrlF4, CtrlF5, CtrlF6, CtrlF7}},
      {"Alt+F1, Alt+F10", "\x1b[1;3P\x1b[21;3~", {AltF1, AltF10}},
      {"Shift/Ctrl/Alt+F11, F12", "\x1b[23;2~\x1b[24;5~\x1b[23;3~", {ShiftF11, CtrlF12, AltF11}},
      {"Ctrl+arrows", "\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C", {CtrlUp, CtrlDown, CtrlLeft, CtrlRight}},
      {"Alt+arrows", "\x1b[1;3A\x1b[1;3D", {AltUp, AltLeft}},
      {"Shift+arrow is the plain arrow", "\x1b[1;2A", {Up}},
      {"Ctrl+Home End PgUp PgDn Ins Del", "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~\x1b[2;5~\x1b[3;5~",
       {CtrlHome, CtrlEnd, CtrlPgUp, CtrlPgDn, CtrlIns, CtrlDel}},
      {"Ctrl+Shift+F1 counts as Ctrl", "\x1b[1;6P", {CtrlF1}},
      {"Meta counts as Alt", "\x1b[1;9P", {AltF1}},
      {"old SS3 modifier form", "\x1bO2P\x1bO5Q", {ShiftF1, CtrlF2}},
      {"Shift+Tab", "\x1b[Z", {ShiftTab}},
      {"keypad, application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {Enter, '0', '9', '+'}},
      {"modifyOtherKeys Alt+a, Ctrl+b", "\x1b[27;3;97~\x1b[27;5;98~", {AltA, Ctrl('B')}},
      {"CSI u Alt+y", "\x1b[121;3u", {AltY}},
  });
  // clang-format on
}

TEST(KeyDecoder, LinuxConsole) {
  // clang-format off
  CheckAll(TerminalFamily::Linux, {
      {"F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {F1, F2, F3, F4, F5}},
      {"F6-F12", "\x1b[17~\x1b[21~\x1b[23~", {F6, F10, ShiftF1}},
      {"Shift+F1-F10", "\x1b[23~\x1b[24~\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
       {ShiftF1, ShiftF2, ShiftF3, ShiftF4, ShiftF5, ShiftF6, ShiftF7, ShiftF8, ShiftF9, ShiftF10}},
      {"Home Ins Del End PgUp PgDn", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       {Home, Ins, Del, End, PgUp, PgDn}},
      {"arrows", "\x1b[A\x1b[D", {Up, Left}},
  });
  // clang-format on
}

TEST(KeyDecoder, Rxvt) {
  // clang-format off
  CheckAll(TerminalFamily::Rxvt, {
      {"F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {F1, F2, F3, F4}},
      {"Shift+F1, Shift+F10", "\x1b[23~\x1b[34~", {ShiftF1, ShiftF10}},
      {"Shift+F11, F12", "\x1b[23$\x1b[24$", {ShiftF11, ShiftF12}},
      {"Ctrl+F1, Ctrl+F7", "\x1b[11^\x1b[18^", {CtrlF1, CtrlF7}},
      {"Ctrl+Shift+F2 counts as Ctrl", "\x1b[12@", {CtrlF2}},
      {"Home End", "\x1b[7~\x1b[8~", {Home, End}},
      {"Ctrl+Home", "\x1b[7^", {CtrlHome}},
      {"Shift+arrows", "\x1b[a\x1b[b\x1b[c\x1b[d", {Up, Down, Right, Left}},
      {"Ctrl+arrows", "\x1bOa\x1bOb\x1bOc\x1bOd", {CtrlUp, CtrlDown, CtrlRight, CtrlLeft}},
      {"Alt+arrow as ESC ESC", "\x1b\x1b[A", {AltUp}},
  });
  // clang-format on
}

TEST(KeyDecoder, AltAsEscapePrefix) {
  // clang-format off
  // clang-format off
  CheckAll(TerminalFamily::Xterm, {
      // (ESC P, Alt+Shift+P, begins a DCS string: see RepliesReportsAndMouseEventsGiveNoKey.)
      {"Alt+letters", "\x1bq\x1bp\x1bM", {AltQ, AltP, AltM}},
      {"Alt+digits", "\x1b" "1\x1b" "2\x1b" "0", {Alt1, Alt2, Alt0}},
      {"Alt+- and Alt+=", "\x1b-\x1b=", {AltMinus, AltEquals}},
      {"Alt+Backspace, Alt+Enter", "\x1b\x7f\x1b\r", {AltBackspace, AltEnter}},
      {"Alt+punctuation without a PC code", "\x1b;", {}},
      // Two ESCs that begin no longer sequence are two ESC keys, not Alt+ESC:
      // ESC typed twice at a prompt asks the exit question.
      {"ESC ESC", "\x1b\x1b", {Esc, Esc}},
      {"ESC ESC, then Alt+y", "\x1b\x1by", {Esc, AltY}},
      {"three ESCs", "\x1b\x1b\x1b", {Esc, Esc, Esc}},
      {"ESC, then rxvt's Alt+Up", "\x1b\x1b\x1b[A", {Esc, AltUp}},
      {"Alt with a character beyond ASCII is the character", "\x1b\xc3\xa9", {0x82}},
  });
  // clang-format on
}

// What terminals send unasked or late that no key makes: consumed whole, with
// the keys around them kept.
TEST(KeyDecoder, RepliesReportsAndMouseEventsGiveNoKey) {
  // clang-format off
  // clang-format off
  CheckAll(TerminalFamily::Xterm, {
      {"OSC colour reply ended by ST", "a\x1b]11;rgb:dddd/dddd/dddd\x1b\\b", {'a', 'b'}},
      {"OSC ended by BEL", "\x1b]10;rgb:0000/0000/0000\x07" "c", {'c'}},
      {"DCS XTGETTCAP reply", "\x1b" "P1+r544e=787465726d\x1b\\d", {'d'}},
      {"DCS DECRQSS reply", "\x1bP1$r0;1m\x1b\\", {}},
      {"APC, PM, SOS", "\x1b_abc\x1b\\\x1b^abd\x1b\\\x1bXabcd\x1b\\x", {'x'}},
      {"8-bit OSC and DCS ended by 8-bit ST", "\x9d" "11;rgb:1/2/3\x9c\x90" "abcd\x9cy", {'y'}},
      {"a string broken by another escape", "\x1b]ab\x1b[A", {Up}},
      {"X10 mouse click, its column byte an A", "\x1b[M A!q", {'q'}},
      {"X10 mouse, coordinates past 95", "\x1b[M \xf0\xf0z", {'z'}},
      {"SGR mouse press and release", "\x1b[<0;34;5M\x1b[<0;34;5mw", {'w'}},
      {"cursor position report", "\x1b[24;80R", {}},
      {"a row-1 position report is xterm's old Ctrl+F3", "\x1b[1;5R", {CtrlF3}},
      {"a row-1 position report past column 16 is no modifier", "\x1b[1;40Rv", {'v'}},
      {"an 8-bit position report", "\x9b" "12;40Ru", {'u'}},
      {"8-bit device attributes", "\x9b?64;1c", {}},
      {"primary device attributes", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", {}},
      {"secondary device attributes", "\x1b[>41;354;0c", {}},
      {"a mode report", "\x1b[?2004;1$yn", {'n'}},
      {"focus in and out", "\x1b[I\x1b[O", {}},
      {"a paste, dropped whole", "\x1b[200~abcd\x1b[A\x03\x1b[201~y", {'y'}},
      {"a paste holding a false end", "\x1b[200~x\x1b[201\x1b[201~z", {'z'}},
      {"a paste's end alone", "\x1b[201~", {}},
  });
  // clang-format on
}

TEST(KeyDecoder, AStringOrAPasteEndsWhenItsBytesStopComing) {
  struct Case {
    const char* Name;
    std::string Start;
    uint64_t Silence;  // ms until the next key
    std::vector<int> Keys;
  };
  // clang-format off
  const Case cases[] = {
      {"Alt+Shift+P begins a DCS: keys soon after are its body", "\x1bP", 100, {}},
      {"after half a second they are keys again", "\x1bP", KeyDecoder::SequenceTimeoutMs, {'b'}},
      {"a paste waits longer for its end", "\x1b[200~abc", KeyDecoder::SequenceTimeoutMs, {}},
      {"a paste that lost its end", "\x1b[200~abc", KeyDecoder::PasteTimeoutMs, {'b'}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Typed t;
    KeyDecoder& d = t.Decoder;
    d.Feed(c.Start, 0);
    EXPECT_TRUE(d.Consuming()) << c.Name;
    const bool paste = c.Start[1] == '[';
    EXPECT_EQ(d.MsUntilDeadline(0),
              static_cast<int>(paste ? KeyDecoder::PasteTimeoutMs : KeyDecoder::SequenceTimeoutMs))
        << c.Name;
    d.Feed("b", c.Silence);
    EXPECT_EQ(t.Take(), c.Keys) << c.Name;
  }
  // A string longer than any reply stops being consumed.
  Typed t;
  t.Decoder.Feed("\x1b]" + std::string(KeyDecoder::MaxStringBytes, '0') + "c", 0);
  EXPECT_EQ(t.Take(), std::vector<int>{'c'});
}

TEST(KeyDecoder, TheKeyboardHolds15KeysAndRefusesWhatComesWhenItIsFull) {
  Typed t;
  t.Decoder.Feed("abcdefghijklmnopq", 0);  // 17 keys
  EXPECT_EQ(t.Keys.KeyCount(), 15u);
  EXPECT_EQ(t.Keys.KeysRefused, 2u);
  EXPECT_TRUE(t.Keys.TakeBell());
  EXPECT_FALSE(t.Keys.TakeBell());
  EXPECT_EQ(t.Keys.TakeKey(), 'a');
  t.Decoder.Feed("\x1b[20~", 10);  // F9 fills the place 'a' left, as one key
  t.Decoder.Feed("r", 10);
  EXPECT_EQ(t.Keys.KeysRefused, 1u);
  const std::vector<int> keys = t.Take();
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(keys.front(), 'b');
  EXPECT_EQ(keys.back(), F9);
  // A paste takes no place at all.
  t.Keys.TakeBell();
  t.Decoder.Feed("\x1b[200~" + std::string(100000, 'x') + "\x1b[201~", 20);
  EXPECT_FALSE(t.Keys.KeyWaiting());
  EXPECT_FALSE(t.Keys.BellDue());
}

TEST(KeyDecoder, ALoneEscIsAKeyOnlyOnceTheEscDelayHasPassed) {
  Typed t;
  KeyDecoder& d = t.Decoder;
  d.Feed("\x1b", 1000);
  d.Expire(1039);
  EXPECT_FALSE(t.Keys.KeyWaiting());
  EXPECT_EQ(d.MsUntilDeadline(1039), 1);
  d.Expire(1040);
  ASSERT_TRUE(t.Keys.KeyWaiting());
  EXPECT_EQ(t.Keys.TakeKey(), Esc);
  EXPECT_EQ(d.MsUntilDeadline(1040), -1);
}

TEST(KeyDecoder, AKeyAfterTheEscDelayIsNotAlt) {
  Typed t(TerminalFamily::Xterm);
  KeyDecoder& d = t.Decoder;
  d.Feed("\x1b", 0);
  d.Feed("y", 100);  // ESC, then Y to the exit question
  const std::vector<int> keys = t.Take();
  EXPECT_EQ(keys, (std::vector<int>{Esc, 'y'}));
}

TEST(KeyDecoder, TheRestOfASequenceAfterItsEscTimedOutIsDroppedNotReadAsKeys) {
  Typed t(TerminalFamily::Xterm);
  KeyDecoder& d = t.Decoder;
  d.Feed("\x1b", 0);
  d.Expire(40);
  d.Feed("[A", 100);  // a slow link cut Up after its ESC
  d.Feed("y", 150);
  d.Feed("\x1b", 1000);
  d.Expire(1040);
  d.Feed("q", 1060);   // a key typed after ESC is a key,
  d.Feed("[A", 1080);  // and so is what is typed after it
  d.Feed("\x1b", 2000);
  d.Expire(2040);
  d.Feed("[A", 2600);  // too late to be the rest of anything
  const std::vector<int> keys = t.Take();
  EXPECT_EQ(keys, (std::vector<int>{Esc, 'y', Esc, 'q', '[', 'A', Esc, '[', 'A'}));
}

TEST(KeyDecoder, ALateRestIsDroppedOnlyWhenItMakesAKey) {
  struct Case {
    const char* Name;
    std::string Late;  // typed or sent 100 ms after a lone ESC that timed out
    std::vector<int> Keys;
  };
  // clang-format off
  const Case cases[] = {
      {"the rest of Up", "[A", {}},
      {"the rest of Ctrl+F5", "[15;5~", {}},
      {"the rest of F1", "OP", {}},
      {"the rest of a position report", "[24;80R", {}},
      {"[ then y at the exit question", "[y", {'[', 'y'}},
      {"[ alone", "[", {'['}},
      {"O alone", "O", {'O'}},
      {"[ then an unknown number", "[99~", {'[', '9', '9', '~'}},
      {"[ then Ctrl-C", "[\x03", {'[', 3}},
      {"[ then ESC ESC", "[\x1b\x1b", {'[', 27, 27}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Typed t(TerminalFamily::Xterm);
    KeyDecoder& d = t.Decoder;
    d.Feed("\x1b", 0);
    d.Expire(40);
    d.Feed(c.Late, 100);
    d.Expire(10000);
    const std::vector<int> keys = t.Take();
    std::vector<int> want{27};
    want.insert(want.end(), c.Keys.begin(), c.Keys.end());
    EXPECT_EQ(keys, want) << c.Name;
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillDecode) {
  const std::string whole = "\x1b[17;5~\x1bOP\x1b[[A\xe2\x96\x91";
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    Typed t(TerminalFamily::Linux);
    KeyDecoder& d = t.Decoder;
    d.Feed(whole.substr(0, cut), 0);
    // A slow link: the rest comes later than the ESC delay, unless the cut
    // leaves a lone ESC, which is a key once the delay has passed.
    const bool loneEsc = whole[cut - 1] == '\x1b';
    d.Feed(whole.substr(cut), loneEsc ? 20 : 200);
    const std::vector<int> keys = t.Take();
    EXPECT_EQ(keys, (std::vector<int>{CtrlF6, F1, F1, 0xB0})) << "cut at " << cut;
  }
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreDroppedWholeNeverLeakedAsLetters) {
  // clang-format off
  // clang-format off
  CheckAll(TerminalFamily::Xterm, {
      {"unknown final", "\x1b[5y", {}},
      {"unknown number", "\x1b[99~", {}},
      {"mouse report", "\x1b[<0;10;5M", {}},
      {"focus in", "\x1b[I", {}},
      {"sub-parameters", "\x1b[1:2A", {}},
      {"unknown SS3", "\x1bOz", {}},
      {"cut short, then a key", "\x1b[1;", {}},
      {"over-long, then a key", "\x1b[" + std::string(60, '1') + "Yn", {'n'}},
      {"control byte inside", "\x1b[1\x03", {}},
      {"an ESC inside begins the next", "\x1b[1\x1b[B", {Down}},
  });
  // clang-format on
  // clang-format on
  // A sequence cut short by time is dropped, and what follows is read fresh.
  Typed t(TerminalFamily::Xterm);
  KeyDecoder& d = t.Decoder;
  d.Feed("\x1b[2", 0);
  d.Expire(1000);
  d.Feed("Y", 1000);
  ASSERT_TRUE(t.Keys.KeyWaiting());
  EXPECT_EQ(t.Keys.TakeKey(), 'Y');
  EXPECT_FALSE(t.Keys.KeyWaiting());
}

TEST(KeyDecoder, TermNamesPickTheFamily) {
  EXPECT_EQ(FamilyFromTerm("linux"), TerminalFamily::Linux);
  EXPECT_EQ(FamilyFromTerm("rxvt-unicode-256color"), TerminalFamily::Rxvt);
  EXPECT_EQ(FamilyFromTerm("xterm-256color"), TerminalFamily::Xterm);
  EXPECT_EQ(FamilyFromTerm("tmux-256color"), TerminalFamily::Xterm);
  EXPECT_EQ(FamilyFromTerm(nullptr), TerminalFamily::Xterm);
}

}  // namespace
}  // namespace qx
