#include "messages/escape.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>

namespace qx {
namespace {

TEST(EscapeTest, OnlyBytesThatCouldSteerATerminalOrAreNotUtf8AreEscaped) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"MAIN.KVR", "MAIN.KVR"},
      {"NEWS\\JUNE.KVR", "NEWS\\JUNE.KVR"},
      {"", ""},
      {"\x1b[2J", "\\x1b[2J"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                            // é
      {"\xe2\x95\x94\xe2\x95\x90", "\xe2\x95\x94\xe2\x95\x90"},  // box drawing
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                  // four bytes
      {"\x82t\xe9.KVR", "\\x82t\\xe9.KVR"},                      // code page 437
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},                              // CSI as a C1 control
      {"\xc2\x85", "\\xc2\\x85"},                    // NEL
      {"\xc2\xa0", "\xc2\xa0"},                      // no-break space is text
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong '/'
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // overlong, three bytes
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xe2\x95", "\\xe2\\x95"},                    // cut short
      {"\xe2\x95x", "\\xe2\\x95x"},                  // cut short inside
      {"\xff\xfe", "\\xff\\xfe"},
      {"exe.\xe2\x80\xae"
       "gpj",
       "exe.\\xe2\\x80\\xaegpj"},  // right-to-left override
      {"a\xe2\x80\x8b"
       "b",
       "a\\xe2\\x80\\x8bb"},  // zero-width space
      {"a\xe2\x81\xa6"
       "b",
       "a\\xe2\\x81\\xa6b"},                  // left-to-right isolate
      {"a\xef\xbb\xbf", "a\\xef\\xbb\\xbf"},  // byte order mark
      {"a\xe2\x80\xa8"
       "b",
       "a\\xe2\\x80\\xa8b"},                           // line separator
      {"a\xf3\xa0\x80\x81", "a\\xf3\\xa0\\x80\\x81"},  // language tag
      {"\xe2\x80\x9b", "\xe2\x80\x9b"},                // a quotation mark is text
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForTerminal(c.in, Charset::Utf8), c.out) << c.out;
}

TEST(EscapeTest, NoEscapedTextHoldsAControlByteWhateverItWasMadeFrom) {
  // Every byte value at every place of a short string.
  for (int a = 0; a < 256; ++a) {
    for (const int b : {0x1b, 0x80, 0x9b, 0xc2, 0xe2, 0x78}) {
      const std::string in{static_cast<char>(a), static_cast<char>(b), static_cast<char>(0x9b)};
      const std::string out = EscapeForTerminal(in, Charset::Utf8);
      for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        ASSERT_FALSE(c < 32 || c == 127) << a << " " << b;
        // A C1 control is never left as its UTF-8 pair.
        if (c == 0xc2 && i + 1 < out.size()) {
          ASSERT_FALSE(static_cast<unsigned char>(out[i + 1]) < 0xa0) << a;
        }
      }
    }
  }
}

// A thread may work in another locale (the archive library's reader takes
// C.UTF-8): what the terminal takes is still the environment's.
TEST(EscapeTest, TheTerminalsCharacterSetIsTheEnvironmentsWhateverTheThreadsLocale) {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(utf8, static_cast<locale_t>(0));
  const std::string saved = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  for (const char* name : {"C", "POSIX", "en_US.ISO-8859-1"}) {
    ::setenv("LC_ALL", name, 1);
    const locale_t before = ::uselocale(utf8);
    const Charset text = LocaleCharset();
    const std::string shown = EscapeForTerminal(
        "x\xe2\x80\x9b"
        "2J");
    ::uselocale(before);
    EXPECT_EQ(text, Charset::Ascii) << name;
    EXPECT_EQ(shown, "x\\xe2\\x80\\x9b2J") << name;
  }
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(LocaleCharset(), Charset::Utf8);
  if (saved.empty()) {
    ::unsetenv("LC_ALL");
  } else {
    ::setenv("LC_ALL", saved.c_str(), 1);
  }
  ::freelocale(utf8);
}

}  // namespace
}  // namespace qx
