#include "archives/skipped.h"

namespace qx::archives {
namespace {

struct Words {
  const char* One;
  const char* Many;
};

// In SkipReason's order.
// clang-format off
constexpr Words SkipWords[] = {
    {"absolute name",            "absolute names"},
    {"name with a drive",        "names with a drive"},
    {"name with a .. part",      "names with a .. part"},
    {"name outside the folder",  "names outside the folder"},
    {"name under a file",        "names under a file"},
    {"name too long",            "names too long"},
    {"unreadable name",          "unreadable names"},
    {"symbolic link",            "symbolic links"},
    {"hard link",                "hard links"},
    {"device",                   "devices"},
    {"FIFO",                     "FIFOs"},
    {"socket",                   "sockets"},
    {"entry of another kind",    "entries of another kind"},
    {"encrypted entry",          "encrypted entries"},
    {"repeated name",            "repeated names"},
};
// clang-format on
static_assert(std::size(SkipWords) == static_cast<size_t>(SkipReason::Count));

}  // namespace

uint64_t Skipped::Total() const {
  uint64_t total = 0;
  for (const uint64_t n : Counts) total += n;
  return total;
}

std::string SkippedSummary(const Skipped& skipped, std::string_view pack) {
  const uint64_t total = skipped.Total();
  if (total == 0) return "";
  std::string line = "skipped " + std::to_string(total) + (total == 1 ? " entry of " : " entries of ");
  line += pack;
  const char* separator = ": ";
  for (size_t i = 0; i < skipped.Counts.size(); ++i) {
    const uint64_t n = skipped.Counts[i];
    if (n == 0) continue;
    line += separator;
    line += std::to_string(n) + " " + (n == 1 ? SkipWords[i].One : SkipWords[i].Many);
    separator = ", ";
  }
  return line;
}

}  // namespace qx::archives
