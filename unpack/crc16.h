// CRC-16 of packed and unpacked bytes: the standard CRC-16/ARC (reflected polynomial 0xA001,
// initial value 0, no final XOR), table-driven.
//
// crc_table lives in table_region and is what build_crc_table fills. The real-mode build
// (SELFEXTRACT_COMPACT_UNPACK) goes byte by byte through it. The host folds 16-byte pieces by
// carry-less multiplication where the CPU has it (host/crc16_fold.cpp), which gives exactly the
// byte-by-byte result and keeps the checksum from dominating the decoder's time.
#ifndef SELFEXTRACT_UNPACK_CRC16_H_
#define SELFEXTRACT_UNPACK_CRC16_H_

#include <stdint.h>

#include "unpack/stream_state.h"

constexpr uint16_t kCrcPolynomial = 0xA001;  // 0x8005 reflected

// Fills crc_table: entry n is the CRC of the single byte n from 0. Reads nothing.
void build_crc_table(TableRegion& tables);

#if !defined(SELFEXTRACT_COMPACT_UNPACK)
#include "unpack/host/crc16_fold.h"
#endif

// Folds count bytes (0 or more) from bytes into crc, in order, and returns the new value. With
// count 0 the value comes back unchanged. Requires crc_table built. RegionBytes is a region
// pointer type of platform/dos_services.h or a plain byte pointer.
template <typename RegionBytes>
inline uint16_t crc16_update(const TableRegion& tables, uint16_t crc, RegionBytes bytes,
                             uint16_t count) {
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  return crc16_update_host(tables.crc_table, crc, bytes, count);
#else
  const uint16_t* table = tables.crc_table;
  uint16_t done = 0;
  for (; done < count; ++done) crc = table[(crc ^ bytes[done]) & 0xFF] ^ (crc >> 8);
  return crc;
#endif
}

#endif  // SELFEXTRACT_UNPACK_CRC16_H_
