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

// Whether the character set part of a locale name (after the '.', before
// any '@') is UTF-8, folded as the C library folds it: letters in lower
// case, digits kept, anything else dropped.
bool CodesetIsUtf8(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  std::string folded;
  for (char c : codeset) {
    if (c >= 'A' && c <= 'Z') folded += static_cast<char>(c + 32);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) folded += c;
  }
  return folded == "utf8";
}

}  // namespace

Charset LocaleCharset() {
  // The first of these that is set names the locale, as setlocale reads them.
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name && *name) break;
  }
  // Where the name itself settles it, the locale's files are not read (17
  // system calls and a seventh of the instructions before qx's first frame):
  // C and POSIX are ASCII, and a locale named for UTF-8 is stored under that
  // character set. A name that is a path is left to the locale's file.
  const std::string_view named = name && *name ? name : "C";
  if (named == "C" || named == "POSIX") return Charset::Ascii;
  if (named.find('/') == std::string_view::npos && CodesetIsUtf8(named)) return Charset::Utf8;
  // A locale object of its own: neither the program's locale nor the one a
  // thread has taken (the archive library's reader works in C.UTF-8) changes
  // what the terminal takes. It is asked as this thread's locale for a
  // moment: a statically linked C library's nl_langinfo_l answers with the
  // C locale's character set, where nl_langinfo answers right in both.
  if (const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    const locale_t was = ::uselocale(locale);
    const bool utf8 = NamesUtf8(::nl_langinfo(CODESET));
    ::uselocale(was);
    ::freelocale(locale);
    return utf8 ? Charset::Utf8 : Charset::Ascii;
  }
  return NamesUtf8(named) ? Charset::Utf8 : Charset::Ascii;
}

}  // namespace qx
