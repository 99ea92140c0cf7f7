// Packed blocks for tests, laid out field by field: stored blocks (method 0) and compressed ones
// (method 1) around any stream, with their header fields right or as a test sets them, damaged
// ones too. Nothing is checked.
#ifndef SELFEXTRACT_TESTS_SUPPORT_BLOCK_BUILDER_H_
#define SELFEXTRACT_TESTS_SUPPORT_BLOCK_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The 8-byte header of a stored block: "QVX", method 0, unpacked_size.
Bytes stored_header(uint32_t unpacked_size);

// A stored block of the given contents.
Bytes stored_block(const Bytes& contents);
Bytes stored_block(const std::string& contents);

// The header fields of a compressed block that a test sets; packed_size is the stream's size.
struct CompressedFields {
  uint32_t unpacked_size = 0;
  uint16_t unpacked_crc = 0;
  uint16_t packed_crc = 0;
  uint8_t chunk_count = 0;  // 0 stands for 256
  uint8_t spare = 0;        // the byte at offset 16, which the stub never reads
};

// A compressed block around stream with the fields as given.
Bytes compressed_block(const Bytes& stream, const CompressedFields& fields);

// A compressed block whose header describes stream and its output exactly, both CRCs right.
Bytes compressed_block(const Bytes& stream, const Bytes& unpacked, uint8_t chunk_count);

#endif  // SELFEXTRACT_TESTS_SUPPORT_BLOCK_BUILDER_H_
