#include "archives/entry_name.h"

namespace qx::archives {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

EntryName SplitEntryName(std::string_view name) {
  EntryName e;
  if (name.size() > MaxNameBytes) {
    e.Fault = NameFault::TooLong;
    return e;
  }
  if (!name.empty() && IsSeparator(name[0])) {
    e.Fault = NameFault::Absolute;
    return e;
  }
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') {
    e.Fault = NameFault::Drive;
    return e;
  }
  e.NamesFolder = !name.empty() && IsSeparator(name.back());
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      e.Fault = NameFault::DotDot;
      e.Components.clear();
      return e;
    }
    if (!part.empty() && part != ".") e.Components.emplace_back(part);
    start = end + 1;
  }
  return e;
}

}  // namespace qx::archives
