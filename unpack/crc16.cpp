// CRC-16/ARC tables: crc_table built at run time into table_region, and on the host the slices
// for eight bytes per step, built at compile time.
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

void build_crc_table(TableRegion& tables) {
  for (uint16_t n = 0; n < 256; ++n) tables.crc_table[n] = crc_of_byte(n);
}

#if !defined(SELFEXTRACT_COMPACT_UNPACK)
namespace {

constexpr CrcSliceTables make_slice_tables() {
  CrcSliceTables slices{};
  for (uint16_t n = 0; n < 256; ++n) {
    uint16_t value = crc_of_byte(n);
    for (int k = 0; k < kCrcSlices - 1; ++k) {
      // One more zero byte: the low byte is looked up, the high byte moves down.
      value = static_cast<uint16_t>(crc_of_byte(value & 0xFF) ^ (value >> 8));
      slices.entries[k][n] = value;
    }
  }
  return slices;
}

}  // namespace

// Constant-initialised: no start-up code runs for it.
constinit const CrcSliceTables kCrcSliceTables = make_slice_tables();
#endif
