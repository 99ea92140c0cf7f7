// Reading the archive header and directory where they lie in directory_buffer.
//
// DirectoryRecord and FileEntry are never copied: a record is the position of its next_record
// field, a name the position of its first byte. Every number is big-endian. Positions are
// 16-bit and the region is 64 KB, so no position can leave it; the directory rules, which the
// walk checks (directory_walk.h), make sure in addition that it reads nothing behind
// header_length.
#ifndef SELFEXTRACT_DRIVER_DIRECTORY_VIEW_H_
#define SELFEXTRACT_DRIVER_DIRECTORY_VIEW_H_

#include <stdint.h>

#include "platform/dos_services.h"

constexpr uint16_t kArchiveHeaderBytes = 8;  // signature, header_length, directory_crc
constexpr uint16_t kFirstRecord = kArchiveHeaderBytes;
constexpr uint16_t kBlockOffsetBytes = 4;
constexpr uint16_t kTrailerBytes = 4;

// The count bytes at position, most significant first.
uint32_t read_big_endian(DirectoryBytes bytes, uint16_t position, uint8_t count);

// Always inlined: each is no more than the call it makes.
inline __attribute__((always_inline)) uint16_t read_be16(DirectoryBytes bytes, uint16_t position) {
  return static_cast<uint16_t>(read_big_endian(bytes, position, 2));
}

inline __attribute__((always_inline)) uint32_t read_be32(DirectoryBytes bytes, uint16_t position) {
  return read_big_endian(bytes, position, 4);
}

// Returns the position behind the NUL of the string at position, or 0 when no NUL lies before
// limit. 0 is free as a failure value: every string of the directory starts beyond offset 8.
uint16_t skip_bounded_string(DirectoryBytes bytes, uint16_t position, uint16_t limit);

#endif  // SELFEXTRACT_DRIVER_DIRECTORY_VIEW_H_
