#include "messages/locale_charset.h"

#include <langinfo.h>
#include <locale.h>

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

Charset LocaleCharset() {
  // A locale object of its own: neither the program's locale nor the one a
  // thread has taken (the archive library's reader works in C.UTF-8) changes
  // what the terminal takes.
  if (const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    const bool utf8 = NamesUtf8(::nl_langinfo_l(CODESET, named));
    ::freelocale(named);
    return utf8 ? Charset::Utf8 : Charset::Ascii;
  }
  // The first of these that is set names the locale, as setlocale reads them.
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name && *name) break;
  }
  return name && NamesUtf8(name) ? Charset::Utf8 : Charset::Ascii;
}

}  // namespace qx
