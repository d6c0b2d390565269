#pragma once
// The bytes that hand a terminal back, as QX found it, whoever left it in
// what state: the terminal host at its end, and the waiting qx when the
// viewer was killed before it could.
namespace qx {

// The modes the writer expects, whatever an earlier program left: G0 and G1
// ASCII with G0 in use, insert mode off, autowrap on, origin mode off, the
// scroll region the whole screen (which homes the cursor), the cursor shown.
inline constexpr char ModeReset[] = "\x1b(B\x1b)B\x0f\x1b[4l\x1b[?7h\x1b[?6l\x1b[r\x1b[?25h";

// CAN ends any sequence cut short; then the colours, the modes, bracketed
// paste off; the cursor is placed after these.
inline constexpr char HandBack[] = "\x18\x1b[0m\x1b(B\x1b)B\x0f\x1b[4l\x1b[?7h\x1b[?6l\x1b[r\x1b[?25h\x1b[?2004l";

}  // namespace qx
