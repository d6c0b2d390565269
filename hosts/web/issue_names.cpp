#include "hosts/web/issue_names.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace qx {

namespace {

std::string Mapped(std::string_view s, bool upper) {
  std::string out(s);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

IssueName SplitIssueName(std::string_view name) {
  IssueName n;
  // A URL cannot leave the issue's folder: any ".." is out of reach, as a
  // name from the root or on a drive is.
  const DosNameParts parts = SplitDosName(name);
  if (parts.FromRoot || HasDrive(name)) {
    n.OutOfReach = true;
    return n;
  }
  for (const std::string_view part : parts.Parts) {
    if (part == "..") {
      n.OutOfReach = true;
      n.Parts.clear();
      return n;
    }
    if (part != ".") n.Parts.emplace_back(part);
  }
  return n;
}

std::vector<std::vector<std::string>> Spellings(const std::vector<std::string>& parts) {
  std::vector<std::vector<std::string>> out;
  auto add = [&out](std::vector<std::string> s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  std::vector<std::string> cut;
  for (const std::string& p : parts) cut.push_back(CutToEightThree(p));
  const std::vector<std::string>* bases[] = {&parts, &cut};
  for (const std::vector<std::string>* base : bases) {
    std::vector<std::string> upper, lower;
    for (const std::string& p : *base) {
      upper.push_back(Mapped(p, true));
      lower.push_back(Mapped(p, false));
    }
    add(*base);
    add(upper);
    add(lower);
  }
  return out;
}

std::string PercentEncode(std::string_view part) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : part) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(Hex[b >> 4]);
      out.push_back(Hex[b & 15]);
    }
  }
  return out;
}

std::string AddressOf(const std::string& folderUrl, const std::vector<std::string>& parts) {
  std::string url = folderUrl;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) url.push_back('/');
    url += PercentEncode(parts[i]);
  }
  return url;
}

}  // namespace qx
