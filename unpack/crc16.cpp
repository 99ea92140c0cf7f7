// CRC-16/ARC: crc_table, built at run time into table_region.
#include "unpack/crc16.h"

namespace {

// Eight steps of the reflected division, without a branch on each bit: the table is rebuilt for
// every block, and a branch per bit would be mispredicted half the time.
constexpr uint16_t crc_of_byte(uint16_t value) {
  for (int bit = 0; bit < 8; ++bit) {
    value = static_cast<uint16_t>((value >> 1) ^ (kCrcPolynomial & (0 - (value & 1))));
  }
  return value;
}

}  // namespace

#if defined(SELFEXTRACT_COMPACT_UNPACK)
void build_crc_table(TableRegion& tables) {
  for (uint16_t n = 0; n < 256; ++n) tables.crc_table[n] = crc_of_byte(n);
}
#else
namespace {

struct CrcTable {
  uint16_t entries[256];
};

constexpr CrcTable make_crc_table() {
  CrcTable table{};
  for (uint16_t n = 0; n < 256; ++n) table.entries[n] = crc_of_byte(n);
  return table;
}

// Computed at compile time: the host copies it for each block, which costs less than the 2,048
// steps of computing it, a measurable share of the time for a small file.
constinit const CrcTable kCrcTable = make_crc_table();

}  // namespace

void build_crc_table(TableRegion& tables) {
  for (uint16_t n = 0; n < 256; ++n) tables.crc_table[n] = kCrcTable.entries[n];
}
#endif
