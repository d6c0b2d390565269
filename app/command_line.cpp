#include "app/command_line.h"

#include <string_view>

#include "app/version.h"
#include "messages/escape.h"

namespace qx {

CommandLine ParseCommandLine(int argc, const char* const* argv, Charset text) {
  CommandLine line;
  bool options = true;
  int operands = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      if (line.What == CommandLine::Action::View) line.What = CommandLine::Action::Help;
    } else if (options && (arg == "-V" || arg == "--version")) {
      if (line.What == CommandLine::Action::View) line.What = CommandLine::Action::Version;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      line.What = CommandLine::Action::Refuse;
      line.Problem = "unknown option '" + EscapeForTerminal(arg, text) + "'";
      return line;
    } else if (++operands > 1) {
      line.What = CommandLine::Action::Refuse;
      line.Problem = "one folder or archive at most, and '" + EscapeForTerminal(arg, text) + "' is a second";
      return line;
    } else {
      line.Operand = arg;
      line.HasOperand = true;
    }
  }
  return line;
}

std::string VersionText() { return std::string("qx ") + QxVersion + "\n"; }

std::string UsageText() {
  return R"(Usage: qx [FOLDER | ARCHIVE]
       qx --help | --version

QX shows an issue of an electronic newsletter made on DOS: plain text files
in code page 437 on an 80 x 25 colour text screen, with a title header, a key
menu, page breaks and pop-up information boxes. It needs a terminal of at
least 80 x 25; in one of 24 rows, Enter at the size notice shows the screen
one row short, without its title row.

  (none)    the issue in the current folder
  FOLDER    the issue in FOLDER
  ARCHIVE   the issue inside an archive, unpacked into a private temporary
            folder that is removed when QX ends; nothing is written beside
            the archive. The archives of the BBS years: ZIP (stored, shrunk,
            reduced, imploded, deflated, Deflate64), ARC and PAK (stored,
            packed, squeezed, crunched, squashed), LHA/LZH (lh0 to lh7,
            lzs, lz4, lz5), ARJ (methods 0 to 4), ZOO, self-extracting
            ZIP, LZH and ARJ; and later ones: 7-Zip, RAR, CAB, tar, and ZIP's
            bzip2, LZMA, PPMd, XZ and Zstandard.
  -h, --help     this text
  -V, --version  QX's version
  --             ends the options (for a name that starts with -)

Keys:
  A B C D (or F7 F8 F9 F10)  the credits, the members, the boards, membership
  ESC                        "Do you want to exit?": Y leaves, N goes on
  any key at "Press any key to continue..."  the next page

Files: main.kvr is shown first, then every document named in control.kvr, one
name a line after its first (title) line. Names are found as DOS found them:
in any case, with \ or / between folders, cut to 8 + 3 as a last try. When no
control.kvr exists (in any case) an empty one is created in the issue's
folder (in the temporary folder for an archive).

Good to know (this is how the newsletter's viewer always behaved):
  - documents and control.kvr need CR LF line ends; a line ended by LF alone
    runs on into the next one;
  - F7 to F10 act as A to D while text streams; at a prompt they first turn
    the page, then open the box;
  - N to the exit question at a prompt goes on to the next page;
  - the last screen stays on the terminal when QX ends.

Environment:
  NO_COLOR        show the screen as a monochrome adapter would
  COLORTERM       truecolor or 24bit: the exact VGA colours
  ESCDELAY        milliseconds a lone ESC waits for the rest of a key's bytes
  TERM            the key dialect: xterm and its kin, linux, rxvt; unset, xterm.
                  QX refuses dumb and unknown: it needs a terminal that can
                  place the cursor
  LC_ALL, LC_CTYPE, LANG
                  the locale. In a UTF-8 locale QX draws the PC's exact
                  glyphs. In any other it writes 7-bit ASCII only, since a
                  terminal not in UTF-8 mode takes some bytes of UTF-8 as
                  controls: lines, blocks and shades in the terminal's
                  line-drawing set, and an ASCII stand-in for every other
                  glyph. For the exact glyphs, run QX in a UTF-8 locale (for
                  example LANG=C.UTF-8) on a terminal in UTF-8 mode.
  TMPDIR          where an archive is unpacked

Exit status:
  0         the end of the issue, or Y to the exit question
  NNN       a run-time error: "Runtime error NNN at SSSS:OOOO." on standard
            output (2 file not found, 3 path not found, 4 too many open
            files, 5 access denied, 80 file exists, 100 disk read error,
            101 disk write error, 103 file not open, 150 disk write-protected,
            203 heap overflow, 204 invalid pointer operation)
  1         no terminal, or a terminal QX cannot use (TERM dumb or
            unknown), or left at the notice of a window too small
  64        a wrong command line
  65        an archive refused: damaged, over the limits, or holding no issue
  66        FOLDER or ARCHIVE missing, unreadable, or neither
  73        the archive could not be unpacked into TMPDIR (full or unwritable)
)";
}

}  // namespace qx
