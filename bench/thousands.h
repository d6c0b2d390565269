#pragma once
// Counts as the figures print them: 1 048 576.
#include <cstdint>
#include <string>

namespace qx::bench {

inline std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace qx::bench
