// Byte-level pieces for tests that lay out or look into self-extracting files by hand:
// big-endian fields, read and written, and the archive's CRC-16, all independent of the stub and
// the packer.
#ifndef SELFEXTRACT_TESTS_SUPPORT_ARCHIVE_BYTES_H_
#define SELFEXTRACT_TESTS_SUPPORT_ARCHIVE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// Overwrite the 2 or 4 bytes at `at` with value, most significant byte first.
void put_be16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void put_be32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// The 2 or 4 bytes at `at`, most significant byte first.
uint16_t be16_at(const std::vector<uint8_t>& bytes, size_t at);
uint32_t be32_at(const std::vector<uint8_t>& bytes, size_t at);

// Append value in 2 or 4 bytes, most significant byte first.
void append_be16(std::vector<uint8_t>& bytes, uint16_t value);
void append_be32(std::vector<uint8_t>& bytes, uint32_t value);

// CRC-16/ARC (reflected 0xA001, no final inversion) of count bytes, continuing from crc; bit by
// bit, so that it checks the stub's table-driven code rather than repeating it.
uint16_t crc16_arc(const uint8_t* bytes, size_t count, uint16_t crc = 0);
uint16_t crc16_arc(const std::vector<uint8_t>& bytes, uint16_t crc = 0);

#endif  // SELFEXTRACT_TESTS_SUPPORT_ARCHIVE_BYTES_H_
