#include "messages/locale_charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qx {
namespace {

// Sets or clears one variable for the life of the object, then puts back
// what was there.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) saved_ = was;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Variable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The locale's name as setlocale finds it (LC_ALL, then LC_CTYPE, then
// LANG, an empty one skipped), and its character set: from the name where
// the name tells it, whether or not the system has the locale, else from
// the locale, else from the name again.
TEST(LocaleCharsetTest, TheNamedLocalesCharacterSet) {
  struct Case {
    const char *all, *ctype, *lang;
    Charset text;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Charset::Ascii},
      {"", "", "", Charset::Ascii},
      {"C", nullptr, nullptr, Charset::Ascii},
      {"POSIX", nullptr, nullptr, Charset::Ascii},
      {"C.UTF-8", nullptr, nullptr, Charset::Utf8},
      {"C.utf8", nullptr, nullptr, Charset::Utf8},
      {"en_US.UTF-8", nullptr, nullptr, Charset::Utf8},
      {"qq_QQ.Utf8", nullptr, nullptr, Charset::Utf8},
      {"sr_RS.UTF-8@latin", nullptr, nullptr, Charset::Utf8},
      {"de_DE.ISO-8859-1", nullptr, nullptr, Charset::Ascii},
      {"qq_QQ", nullptr, nullptr, Charset::Ascii},
      {"qq_QQ.UTF-16", nullptr, nullptr, Charset::Ascii},
      // Not a character set part, but a name the system lacks: its name tells.
      {"qq_QQ@utf8", nullptr, nullptr, Charset::Utf8},
      // The first that is set wins.
      {"C", "C.UTF-8", "C.UTF-8", Charset::Ascii},
      {"", "C.UTF-8", "C", Charset::Utf8},
      {nullptr, "POSIX", "C.UTF-8", Charset::Ascii},
      {nullptr, nullptr, "C.UTF-8", Charset::Utf8},
      {"", "", "en_GB.UTF-8", Charset::Utf8},
  };
  for (const Case& c : cases) {
    const Variable all("LC_ALL", c.all), ctype("LC_CTYPE", c.ctype), lang("LANG", c.lang);
    EXPECT_EQ(LocaleCharset(), c.text) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                       << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace qx
