#include "names/dos_name_rules.h"

#include <algorithm>

namespace qx {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Folded order first (ASCII letters as lower case, bytes unsigned), then byte order.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Lower(a[i])), y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Orders entries against a part by their folded names alone.
struct FoldedLess {
  bool operator()(const std::string& e, std::string_view part) const { return CompareFolded(e, part) < 0; }
  bool operator()(std::string_view part, const std::string& e) const { return CompareFolded(part, e) < 0; }
};

}  // namespace

bool SameDosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsIssueFile(std::string_view name) {
  return SameDosName(name, MainFileName) || SameDosName(name, ControlFileName);
}

std::string CutToEightThree(std::string_view part) {
  const size_t dot = part.find('.');
  if (dot == std::string_view::npos) return std::string(part.substr(0, 8));
  if (part.find('.', dot + 1) != std::string_view::npos) return std::string(part);
  return std::string(part.substr(0, std::min<size_t>(dot, 8))) + "." + std::string(part.substr(dot + 1, 3));
}

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && Lower(name[0]) >= 'a' && Lower(name[0]) <= 'z';
}

DosNameParts SplitDosName(std::string_view name) {
  DosNameParts p;
  p.FromRoot = !name.empty() && IsDosSeparator(name.front());
  p.EndsWithSeparator = !name.empty() && IsDosSeparator(name.back());
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsDosSeparator(name[i])) ++i;
    size_t j = i;
    while (j < name.size() && !IsDosSeparator(name[j])) ++j;
    if (j > i) p.Parts.push_back(name.substr(i, j - i));
    i = j;
  }
  return p;
}

bool StaysInside(std::string_view name) {
  const DosNameParts p = SplitDosName(name);
  if (p.FromRoot || HasDrive(name)) return false;
  int depth = 0;
  for (const std::string_view part : p.Parts) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != ".") {
      ++depth;
    }
  }
  return true;
}

bool DosEntryBefore(const std::string& a, const std::string& b) {
  const int c = CompareFolded(a, b);
  return c != 0 ? c < 0 : a < b;
}

void SortDosEntries(std::vector<std::string>& entries) { std::sort(entries.begin(), entries.end(), DosEntryBefore); }

const std::string* MatchDosName(const std::vector<std::string>& sorted, std::string_view part) {
  const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), part, FoldedLess{});
  if (first == last) return nullptr;
  // Names that fold alike are in byte order: the exact spelling among them, else the first.
  const auto exact =
      std::lower_bound(first, last, part, [](const std::string& e, std::string_view p) { return e < p; });
  return exact != last && *exact == part ? &*exact : &*first;
}

}  // namespace qx
