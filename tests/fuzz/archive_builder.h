// Builds self-extracting files field by field for hostile-input tests: the directory, its
// records and entries, packed blocks and the trailer, with every byte where the format puts it
// and nothing checked, so that a test can also lay out what no writer would.
#ifndef SELFEXTRACT_TESTS_FUZZ_ARCHIVE_BUILDER_H_
#define SELFEXTRACT_TESTS_FUZZ_ARCHIVE_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"
#include "tests/support/archive_bytes.h"

struct BuiltEntry {
  std::string name;  // stored as given, then its NUL
  Bytes block;       // the whole packed block, header included
};

struct BuiltRecord {
  std::string directory_name;  // "" for the root, else levels ending in '\'
  std::vector<BuiltEntry> entries;
};

// Where each entry's block landed, in record and entry order, as block_offset holds it.
struct BuiltArchive {
  Bytes file;
  uint32_t header_offset = 0;
  uint16_t header_length = 0;
  std::vector<uint32_t> block_offsets;
  std::vector<uint32_t> block_offset_fields;  // file offset of each entry's block_offset field
};

// The stub bytes, then header and directory, then the blocks in entry order, then the trailer.
BuiltArchive build_archive(const Bytes& stub, const std::vector<BuiltRecord>& records);

// A stored block (method 0) of the given contents.
Bytes stored_block(const Bytes& contents);

// A compressed block (method 1) around a method-1 stream, with both CRCs filled in for the
// given output; chunk_count 0 stands for 256.
Bytes compressed_block(const Bytes& stream, const Bytes& unpacked, uint8_t chunk_count);

#endif  // SELFEXTRACT_TESTS_FUZZ_ARCHIVE_BUILDER_H_
