// CRC-16/ARC for the packer: reflected polynomial 0xA001, initial value 0, no final inversion.
// The same checksum the stub computes, written independently of it.
#ifndef SELFEXTRACT_PACKER_CRC16_H_
#define SELFEXTRACT_PACKER_CRC16_H_

#include <cstdint>
#include <span>

namespace sfx {

// Folds bytes into a running value; crc16(0, "abc") is 0x9738.
uint16_t crc16_update(uint16_t crc, std::span<const uint8_t> bytes);

// The same through the tables alone, whatever the CPU.
uint16_t crc16_table_update(uint16_t crc, std::span<const uint8_t> bytes);

inline uint16_t crc16(std::span<const uint8_t> bytes) {
  return crc16_update(0, bytes);
}

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CRC16_H_
