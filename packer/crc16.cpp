// Table-driven CRC-16/ARC; the table is built once at compile time.
#include "packer/crc16.h"

#include <array>

namespace sfx {
namespace {

// Folds bytes into a running CRC-16 one table lookup at a time, so data can come in pieces when
// each result is passed to the next call.
constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned v = n;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
    table[n] = static_cast<uint16_t>(v);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();
// 128 reaches 1 after seven shifts; the eighth gives 0xA001.
static_assert(kCrcTable[1] == 0xC0C1 && kCrcTable[128] == 0xA001);

}  // namespace

uint16_t crc16_update(uint16_t crc, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace sfx
