// Table-driven CRC-16/ARC, the table built once at compile time; long inputs are folded by
// carry-less multiplication where the CPU has it (crc16_fold.h).
#include "packer/container/crc16.h"

#include <array>
#include <cstddef>

#include "packer/container/crc16_fold.h"

namespace sfx {
namespace {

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
static_assert(kCrcTable[1] == 0xC0C1 && kCrcTable[128] == 0xA001);

// kSliced[k][n]: the CRC update for byte n followed by k zero bytes, so that eight bytes go
// through eight independent lookups instead of a chain of eight.
constexpr std::array<std::array<uint16_t, 256>, 8> make_sliced_tables() {
  std::array<std::array<uint16_t, 256>, 8> tables{};
  tables[0] = kCrcTable;
  for (int k = 1; k < 8; ++k)
    for (unsigned n = 0; n < 256; ++n) {
      uint16_t v = tables[k - 1][n];
      tables[k][n] = static_cast<uint16_t>((v >> 8) ^ kCrcTable[v & 0xFF]);
    }
  return tables;
}

constexpr std::array<std::array<uint16_t, 256>, 8> kSliced = make_sliced_tables();

}  // namespace

uint16_t crc16_update(uint16_t crc, std::span<const uint8_t> bytes) {
  // Below this the tables are as fast as folding, which has a fixed cost at its end.
  constexpr size_t kFoldFrom = 256;
  if (bytes.size() >= kFoldFrom && crc16_fold_available())
    return crc16_fold(crc, bytes.data(), bytes.size());
  return crc16_table_update(crc, bytes);
}

uint16_t crc16_table_update(uint16_t crc, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    unsigned low = (crc ^ p[0]) & 0xFF, high = ((crc >> 8) ^ p[1]) & 0xFF;
    crc = static_cast<uint16_t>(kSliced[7][low] ^ kSliced[6][high] ^ kSliced[5][p[2]] ^
                                kSliced[4][p[3]] ^ kSliced[3][p[4]] ^ kSliced[2][p[5]] ^
                                kSliced[1][p[6]] ^ kSliced[0][p[7]]);
  }
  for (; n > 0; --n, ++p) crc = kCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace sfx
