// Self-extracting files assembled field by field, for tests that need archives no packer would
// write: the real stub's bytes, the "QVXA" header, the directory, the blocks and the trailer.
#ifndef SELFEXTRACT_TESTS_E2E_HAND_ARCHIVE_H_
#define SELFEXTRACT_TESTS_E2E_HAND_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/archive_bytes.h"

using Bytes = std::vector<uint8_t>;

struct HandEntry {
  std::string name;  // stored as given, NUL added
  Bytes block;       // the packed block, laid out behind the directory in entry order
};

struct HandRecord {
  std::string directory_name;  // "" for the root, else "SUB\" and the like
  std::vector<HandEntry> entries;
};

struct HandArchive {
  Bytes file;                           // stub, header and directory, blocks, trailer
  size_t header_offset;                 // where "QVXA" starts
  size_t header_length;                 // header and directory
  std::vector<size_t> record_at;        // file offset of each record's next_record field
  std::vector<size_t> block_offset_at;  // file offset of each entry's block_offset field
};

// A stored block: "QVX", method 0, the 32-bit size, the bytes.
Bytes stored_block(const std::string& contents);

// Lays out stub + archive + trailer in the writer's form, with a correct directory_crc.
HandArchive hand_archive(const Bytes& stub, const std::vector<HandRecord>& records);

Bytes read_file_bytes(const std::string& path);
// Writes bytes to path with mode 0755.
void write_executable(const std::string& path, const Bytes& bytes);

#endif  // SELFEXTRACT_TESTS_E2E_HAND_ARCHIVE_H_
