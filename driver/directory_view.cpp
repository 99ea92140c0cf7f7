// Numbers and strings where they lie in directory_buffer.
#include "driver/directory_view.h"

// Scans strings and assembles numbers straight from the caller's bytes; the string scan alone is
// given a limit to stop at.
uint16_t skip_bounded_string(DirectoryBytes bytes, uint16_t position, uint16_t limit) {
  for (; position < limit; ++position) {
    if (bytes[position] == 0) return static_cast<uint16_t>(position + 1);
  }
  return 0;
}

uint32_t read_big_endian(DirectoryBytes bytes, uint16_t position, uint8_t count) {
  uint32_t value = 0;
  for (; count != 0; --count) {
    // Bytes 0x12, 0x34 give 0x12, then 0x1234.
    value = value << 8 | bytes[position];
    position = static_cast<uint16_t>(position + 1);
  }
  return value;
}
