#include "messages/escape.h"

#include <cstdint>
#include <cstdio>

namespace qx {

namespace {

// Characters that show nothing but change how what follows is shown or read:
// the bidirectional controls (a name could turn "gpj.exe" into "exe.jpg"),
// the zero-width and other format characters, the line and paragraph
// separators. Sorted, inclusive.
// clang-format off
constexpr struct { uint32_t First, Last; } Invisible[] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};
// clang-format on

bool IsInvisible(uint32_t cp) {
  for (const auto& r : Invisible)
    if (cp >= r.First && cp <= r.Last) return true;
  return false;
}

// The length of the valid UTF-8 character at Text's start (a shortest form,
// not a surrogate, at most U+10FFFF), or 0. C1 controls (U+0080-U+009F) are
// valid UTF-8 but still controls to a terminal, and invisible format
// characters hide what a name is, so both count as invalid.
size_t Utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length;
  uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp <= 0x9F || IsInvisible(cp)) return 0;
  return length;
}

}  // namespace

std::string EscapeForTerminal(std::string_view bytes, Charset text) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (const size_t n = b >= 0x80 && text == Charset::Utf8 ? Utf8Length(bytes.substr(i)) : 0; n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    out += hex;
    ++i;
  }
  return out;
}

std::string EscapeForTerminal(std::string_view bytes) { return EscapeForTerminal(bytes, LocaleCharset()); }

}  // namespace qx
