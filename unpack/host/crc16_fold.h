// CRC-16/ARC on the host: the same values as the byte-by-byte crc_table steps of crc16.h, in the
// form that current_unpack_paths() names.
#ifndef SELFEXTRACT_UNPACK_HOST_CRC16_FOLD_H_
#define SELFEXTRACT_UNPACK_HOST_CRC16_FOLD_H_

#include <stdint.h>

// Folds count bytes into crc, in order, and returns the new value; count 0 gives crc back.
// crc_table is the table of build_crc_table.
uint16_t crc16_update_host(const uint16_t* crc_table, uint16_t crc, const uint8_t* bytes,
                           uint32_t count);

#endif  // SELFEXTRACT_UNPACK_HOST_CRC16_FOLD_H_
