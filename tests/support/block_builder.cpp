// Stored and compressed blocks for tests; see block_builder.h.
#include "tests/support/block_builder.h"

#include "tests/support/archive_bytes.h"

// Builds a block by appending its header fields in file order and then the body, so the order of
// the calls is the layout. For a compressed block, one overload writes the fields it is given,
// even wrong ones, and the other derives them from the stream and its output and passes them on.
Bytes stored_header(uint32_t unpacked_size) {
  Bytes block = {'Q', 'V', 'X', 0};
  append_be32(block, unpacked_size);
  return block;
}

Bytes stored_block(const Bytes& contents) {
  Bytes block = stored_header(static_cast<uint32_t>(contents.size()));
  block.insert(block.end(), contents.begin(), contents.end());
  return block;
}

Bytes stored_block(const std::string& contents) {
  return stored_block(Bytes(contents.begin(), contents.end()));
}

Bytes compressed_block(const Bytes& stream, const CompressedFields& fields) {
  Bytes block = {'Q', 'V', 'X', 1};
  append_be32(block, fields.unpacked_size);
  append_be32(block, static_cast<uint32_t>(stream.size()));  // packed_size
  append_be16(block, fields.unpacked_crc);
  append_be16(block, fields.packed_crc);
  // Offset 16, behind the tag and method, two 4-byte sizes and two CRCs; the stream starts at 18.
  block.push_back(fields.spare);
  block.push_back(fields.chunk_count);
  block.insert(block.end(), stream.begin(), stream.end());
  return block;
}

Bytes compressed_block(const Bytes& stream, const Bytes& unpacked, uint8_t chunk_count) {
  // The values fill CompressedFields in declaration order, so the order of its members matters
  // here.
  return compressed_block(stream, {static_cast<uint32_t>(unpacked.size()), crc16_arc(unpacked),
                                   crc16_arc(stream), chunk_count});
}
