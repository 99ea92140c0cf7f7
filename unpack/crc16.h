// CRC-16 of packed and unpacked bytes: the standard CRC-16/ARC (reflected polynomial 0xA001,
// initial value 0, no final XOR), table-driven.
//
// crc_table lives in table_region and is what build_crc_table fills. The host build also folds
// sixteen bytes per step through fifteen further tables (7.5 KB) computed at compile time from
// the same polynomial (slice k is the table advanced by k zero bytes); they give exactly the
// byte-by-byte result and keep the checksum from dominating the decoder's time. The real-mode build
// (SELFEXTRACT_COMPACT_UNPACK) goes byte by byte through crc_table alone, which is smaller.
#ifndef SELFEXTRACT_UNPACK_CRC16_H_
#define SELFEXTRACT_UNPACK_CRC16_H_

#include <stdint.h>

#include "unpack/stream_state.h"

constexpr uint16_t kCrcPolynomial = 0xA001;  // 0x8005 reflected

// Fills crc_table: entry n is the CRC of the single byte n from 0. Reads nothing.
void build_crc_table(TableRegion& tables);

#if !defined(SELFEXTRACT_COMPACT_UNPACK)
constexpr int kCrcSlices = 16;
// entries[k - 1] is crc_table advanced by k zero bytes, for k from 1 to 15.
struct CrcSliceTables {
  uint16_t entries[kCrcSlices - 1][256];
};
extern const CrcSliceTables kCrcSliceTables;
#endif

// Folds count bytes (0 or more) from bytes into crc, in order, and returns the new value. With
// count 0 the value comes back unchanged. Requires crc_table built. RegionBytes is a region
// pointer type of platform/dos_services.h or a plain byte pointer.
template <typename RegionBytes>
inline uint16_t crc16_update(const TableRegion& tables, uint16_t crc, RegionBytes bytes,
                             uint16_t count) {
  const uint16_t* table = tables.crc_table;
  uint16_t done = 0;
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  const uint16_t(*slice)[256] = kCrcSliceTables.entries;
  // Byte i of the sixteen reaches the end of the step after 15 - i more bytes: it is looked up
  // in the table advanced by that many bytes. The first two bytes carry the running value. Two
  // 64-bit loads per step; sixteen bytes per step halve the chain of dependent lookups.
  for (; count - done >= kCrcSlices; done += kCrcSlices) {
    uint64_t first, second;
    __builtin_memcpy(&first, bytes + done, 8);  // the host is little-endian
    __builtin_memcpy(&second, bytes + done + 8, 8);
    first ^= crc;
    crc = slice[14][first & 0xFF] ^ slice[13][(first >> 8) & 0xFF] ^
          slice[12][(first >> 16) & 0xFF] ^ slice[11][(first >> 24) & 0xFF] ^
          slice[10][(first >> 32) & 0xFF] ^ slice[9][(first >> 40) & 0xFF] ^
          slice[8][(first >> 48) & 0xFF] ^ slice[7][first >> 56] ^ slice[6][second & 0xFF] ^
          slice[5][(second >> 8) & 0xFF] ^ slice[4][(second >> 16) & 0xFF] ^
          slice[3][(second >> 24) & 0xFF] ^ slice[2][(second >> 32) & 0xFF] ^
          slice[1][(second >> 40) & 0xFF] ^ slice[0][(second >> 48) & 0xFF] ^ table[second >> 56];
  }
#endif
  for (; done < count; ++done) crc = table[(crc ^ bytes[done]) & 0xFF] ^ (crc >> 8);
  return crc;
}

#endif  // SELFEXTRACT_UNPACK_CRC16_H_
