#pragma once
// The command line, read before anything touches the terminal or a file.
#include <sysexits.h>

#include <string>

#include "messages/locale_charset.h"

namespace qx {

struct CommandLine {
  enum class Action { View, Help, Version, Refuse };
  Action What = Action::View;
  std::string Operand;      // a folder or an archive, when HasOperand
  bool HasOperand = false;  // none given: the current folder
  std::string Problem;      // for Refuse: what was wrong, its names escaped
};

// Names quoted in a problem are escaped for a terminal that takes Text.
CommandLine ParseCommandLine(int argc, const char* const* argv, Charset text);

// The text of qx --help and qx --version.
std::string UsageText();
std::string VersionText();

// Exit codes of the command line and the operand (none is a run-time error's code).
namespace ExitCode {
// An unknown option, or more than one operand.
inline constexpr int Usage = EX_USAGE;
// An archive refused: damaged, over the limits, holding no issue.
inline constexpr int BadPack = EX_DATAERR;
// The operand is missing, unreadable, neither a folder nor an archive, or a folder with no issue.
inline constexpr int NoOperand = EX_NOINPUT;
// qx-unpack, which reads archives, is in none of the places qx looks.
inline constexpr int NoHelper = EX_UNAVAILABLE;
// The temporary folder could not be made or filled (TMPDIR full, say).
inline constexpr int CannotUnpack = EX_CANTCREAT;
}  // namespace ExitCode

}  // namespace qx
