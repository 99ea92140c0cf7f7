// Number formatting for messages.
#include "packer/cli/number_text.h"

#include <cstdio>

namespace sfx {

// Turns integers into short text for messages; each function stands alone and keeps no state.
std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: in 1234 at i = 1, giving "1,234".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string human_bytes(uint64_t n) {
  char text[32];
  if (n < 10 * 1024)
    std::snprintf(text, sizeof text, "%llu B", (unsigned long long)n);
  else if (n < 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", n / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MiB", n / 1048576.0);
  return text;
}

std::string hex16(uint16_t value) {
  // Four digits and the terminating null.
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

}  // namespace sfx
