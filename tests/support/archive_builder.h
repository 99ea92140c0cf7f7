// Builds self-extracting files field by field for tests that need archives no packer would
// write: the stub's bytes, the "QVXA" header, the directory, the packed blocks and the trailer,
// with every byte where the format puts it and nothing checked, so that a test can also lay out
// what no writer would.
#ifndef SELFEXTRACT_TESTS_SUPPORT_ARCHIVE_BUILDER_H_
#define SELFEXTRACT_TESTS_SUPPORT_ARCHIVE_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/archive_bytes.h"
#include "tests/support/block_builder.h"

struct BuiltEntry {
  std::string name;  // stored as given, then its NUL
  Bytes block;       // the whole packed block, header included
};

struct BuiltRecord {
  std::string directory_name;  // "" for the root, else levels ending in '\'
  std::vector<BuiltEntry> entries;
};

// The file and where its fields landed, so that a test can damage one of them.
struct BuiltArchive {
  Bytes file;
  uint32_t header_offset = 0;                 // where "QVXA" starts
  uint16_t header_length = 0;                 // header and directory
  std::vector<uint32_t> record_fields;        // file offset of each record's next_record field
  std::vector<uint32_t> block_offsets;        // each entry's block, as block_offset holds it
  std::vector<uint32_t> block_offset_fields;  // file offset of each entry's block_offset field
};

// The stub bytes, then header and directory (with a correct directory_crc), then the blocks in
// record and entry order, then the trailer.
BuiltArchive build_archive(const Bytes& stub, const std::vector<BuiltRecord>& records);

Bytes read_file_bytes(const std::string& path);
// Writes bytes to path with mode 0755.
void write_executable(const std::string& path, const Bytes& bytes);

#endif  // SELFEXTRACT_TESTS_SUPPORT_ARCHIVE_BUILDER_H_
