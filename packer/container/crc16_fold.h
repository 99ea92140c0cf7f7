// CRC-16/ARC of long inputs by carry-less multiplication, for the CPUs that have it: the packer's
// checksum at several bytes a cycle. crc16_update uses it where it pays; nothing else need call it.
#ifndef SELFEXTRACT_PACKER_CRC16_FOLD_H_
#define SELFEXTRACT_PACKER_CRC16_FOLD_H_

#include <cstddef>
#include <cstdint>

namespace sfx {

// Whether this CPU can run crc16_fold.
bool crc16_fold_available();

// The same as crc16_update(crc, bytes) for count >= 64 bytes; only where crc16_fold_available().
uint16_t crc16_fold(uint16_t crc, const uint8_t* bytes, size_t count);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CRC16_FOLD_H_
