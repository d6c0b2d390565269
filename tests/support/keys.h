#pragma once
// Keys by name, as the PC keyboard gives them: a character, or an extended
// key (function and cursor keys, Alt combinations) by its PC scan code.
#include "platform/host.h"

namespace qx::test::keys {

// Characters.
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int Enter = 13;
inline constexpr int Esc = 27;
inline constexpr int Space = 32;
// Ctrl with a letter: its position in the alphabet (Ctrl('C') is 3).
constexpr int Ctrl(char letter) { return letter >= 'a' ? letter - 'a' + 1 : letter - 'A' + 1; }
// With Ctrl-Break not checked it arrives as the character Ctrl-C gives.
inline constexpr int CtrlBreak = 3;

// Function keys.
inline constexpr int F1 = Extended(59);
inline constexpr int F2 = Extended(60);
inline constexpr int F3 = Extended(61);
inline constexpr int F4 = Extended(62);
inline constexpr int F5 = Extended(63);
inline constexpr int F6 = Extended(64);
inline constexpr int F7 = Extended(65);
inline constexpr int F8 = Extended(66);
inline constexpr int F9 = Extended(67);
inline constexpr int F10 = Extended(68);
inline constexpr int F11 = Extended(133);
inline constexpr int F12 = Extended(134);
inline constexpr int ShiftF1 = Extended(84);
inline constexpr int ShiftF2 = Extended(85);
inline constexpr int ShiftF3 = Extended(86);
inline constexpr int ShiftF4 = Extended(87);
inline constexpr int ShiftF5 = Extended(88);
inline constexpr int ShiftF6 = Extended(89);
inline constexpr int ShiftF7 = Extended(90);
inline constexpr int ShiftF8 = Extended(91);
inline constexpr int ShiftF9 = Extended(92);
inline constexpr int ShiftF10 = Extended(93);
inline constexpr int ShiftF11 = Extended(135);
inline constexpr int ShiftF12 = Extended(136);
inline constexpr int CtrlF1 = Extended(94);
inline constexpr int CtrlF2 = Extended(95);
inline constexpr int CtrlF3 = Extended(96);
inline constexpr int CtrlF4 = Extended(97);
inline constexpr int CtrlF5 = Extended(98);
inline constexpr int CtrlF6 = Extended(99);
inline constexpr int CtrlF7 = Extended(100);
inline constexpr int CtrlF12 = Extended(138);
inline constexpr int AltF1 = Extended(104);
inline constexpr int AltF7 = Extended(110);
inline constexpr int AltF8 = Extended(111);
inline constexpr int AltF10 = Extended(113);
inline constexpr int AltF11 = Extended(139);

// Cursor and editing keys.
inline constexpr int Home = Extended(71);
inline constexpr int Up = Extended(72);
inline constexpr int PgUp = Extended(73);
inline constexpr int Left = Extended(75);
inline constexpr int Right = Extended(77);
inline constexpr int End = Extended(79);
inline constexpr int Down = Extended(80);
inline constexpr int PgDn = Extended(81);
inline constexpr int Ins = Extended(82);
inline constexpr int Del = Extended(83);
inline constexpr int ShiftTab = Extended(15);
inline constexpr int CtrlUp = Extended(141);
inline constexpr int CtrlDown = Extended(145);
inline constexpr int CtrlLeft = Extended(115);
inline constexpr int CtrlRight = Extended(116);
inline constexpr int CtrlHome = Extended(119);
inline constexpr int CtrlEnd = Extended(117);
inline constexpr int CtrlPgUp = Extended(132);
inline constexpr int CtrlPgDn = Extended(118);
inline constexpr int CtrlIns = Extended(146);
inline constexpr int CtrlDel = Extended(147);
inline constexpr int AltUp = Extended(152);
inline constexpr int AltLeft = Extended(155);
// Ctrl-@ gives 0 and then 3, like an extended key.
inline constexpr int CtrlAt = Extended(3);
inline constexpr int AltEsc = Extended(1);
inline constexpr int AltBackspace = Extended(14);
inline constexpr int AltEnter = Extended(28);

// Alt with a letter, a digit or a sign.
inline constexpr int AltQ = Extended(16);
inline constexpr int AltY = Extended(21);
inline constexpr int AltP = Extended(25);
inline constexpr int AltA = Extended(30);
inline constexpr int AltM = Extended(50);
inline constexpr int Alt1 = Extended(120);
inline constexpr int Alt2 = Extended(121);
inline constexpr int Alt0 = Extended(129);
inline constexpr int AltMinus = Extended(130);
inline constexpr int AltEquals = Extended(131);

}  // namespace qx::test::keys
