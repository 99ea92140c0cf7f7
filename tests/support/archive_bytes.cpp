// Big-endian fields and the bit-by-bit CRC-16 for hand-made archives.
#include "tests/support/archive_bytes.h"

// Writes and reads big-endian fields in byte vectors and computes a CRC-16 one bit at a time. The
// 32-bit functions are two 16-bit calls, high half first. Overwriting and reading index the vector
// with no bounds check, so the whole field must already lie inside it; only the append functions
// make it grow.
void put_be16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

void put_be32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  put_be16(bytes, at, static_cast<uint16_t>(value >> 16));
  put_be16(bytes, at + 2, static_cast<uint16_t>(value));
}

uint16_t be16_at(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint32_t be32_at(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{be16_at(bytes, at)} << 16 | be16_at(bytes, at + 2);
}

void append_be16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

void append_be32(std::vector<uint8_t>& bytes, uint32_t value) {
  append_be16(bytes, static_cast<uint16_t>(value >> 16));
  append_be16(bytes, static_cast<uint16_t>(value));
}

uint16_t crc16_arc(const uint8_t* bytes, size_t count, uint16_t crc) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    // The low bit leaves first, and a 1 there XORs the polynomial into the shifted value: 0x0002
    // steps to 0x0001, and that to 0xA001.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

uint16_t crc16_arc(const std::vector<uint8_t>& bytes, uint16_t crc) {
  return crc16_arc(bytes.data(), bytes.size(), crc);
}
