// Reading the archive header and directory where they lie in directory_buffer.
//
// DirectoryRecord and FileEntry are never copied: a record is the position of its next_record
// field, a name the position of its first byte. Every number is big-endian. Positions are
// 16-bit and the region is 64 KB, so no position can leave it; the directory rules below make
// sure in addition that a walk reads nothing behind header_length.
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

inline uint16_t read_be16(DirectoryBytes bytes, uint16_t position) {
  return static_cast<uint16_t>(read_big_endian(bytes, position, 2));
}

inline uint32_t read_be32(DirectoryBytes bytes, uint16_t position) {
  return read_big_endian(bytes, position, 4);
}

// Returns the position right behind the next NUL at or after position.
uint16_t skip_string(DirectoryBytes bytes, uint16_t position);

// Whether the directory loaded in bytes[0, header_length) may be walked. It may when
// header_length is at least 8; every record's next_record lies beyond the record's own offset
// and at most at header_length; and within each record the NUL of directory_name, every entry
// name with its NUL and its 4 block_offset bytes, and the end_mark all lie before next_record.
// Reads nothing at or behind header_length.
bool directory_is_walkable(DirectoryBytes bytes, uint16_t header_length);

#endif  // SELFEXTRACT_DRIVER_DIRECTORY_VIEW_H_
