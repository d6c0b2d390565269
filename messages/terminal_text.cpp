#include "messages/terminal_text.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qx {

namespace {

// "UTF-8", "utf8" and the like, anywhere in Name.
bool NamesUtf8(std::string_view name) {
  std::string folded;
  for (char c : name)
    if (c != '-' && c != '_') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return folded.find("utf8") != std::string::npos;
}

}  // namespace

TerminalText LocaleTerminalText() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current ? current : "C";
  bool utf8;
  if (std::setlocale(LC_CTYPE, "")) {
    utf8 = NamesUtf8(nl_langinfo(CODESET));
  } else {
    // The first of these that is set names the locale, as setlocale reads them.
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      name = std::getenv(variable);
      if (name && *name) break;
    }
    utf8 = name && NamesUtf8(name);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8 ? TerminalText::Utf8 : TerminalText::Ascii;
}

}  // namespace qx
