// Writing and reading the packed block header, and the big-endian helpers of the container.
#include "packer/container/block_header.h"

namespace sfx {

void append_be16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void append_be32(std::vector<uint8_t>& out, uint32_t value) {
  append_be16(out, static_cast<uint16_t>(value >> 16));
  append_be16(out, static_cast<uint16_t>(value));
}

uint16_t read_be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t{read_be16(p)} << 16) | read_be16(p + 2);
}

void append_block_header(std::vector<uint8_t>& out, const BlockHeader& header) {
  out.insert(out.end(), {'Q', 'V', 'X', static_cast<uint8_t>(header.method)});
  append_be32(out, header.unpacked_size);
  if (header.method == BlockMethod::kStored) return;
  append_be32(out, header.packed_size);
  append_be16(out, header.unpacked_crc);
  append_be16(out, header.packed_crc);
  out.push_back(header.unused_byte);
  out.push_back(static_cast<uint8_t>(header.chunk_count));  // 256 wraps to 0
}

std::optional<BlockHeader> parse_block_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 || bytes[0] != 'Q' || bytes[1] != 'V' || bytes[2] != 'X' || bytes[3] > 1)
    return std::nullopt;
  BlockHeader header;
  header.method = static_cast<BlockMethod>(bytes[3]);
  header.unpacked_size = read_be32(&bytes[4]);
  if (header.method == BlockMethod::kStored) return header;
  if (bytes.size() < 18) return std::nullopt;
  header.packed_size = read_be32(&bytes[8]);
  header.unpacked_crc = read_be16(&bytes[12]);
  header.packed_crc = read_be16(&bytes[14]);
  header.unused_byte = bytes[16];
  header.chunk_count = bytes[17] == 0 ? 256 : bytes[17];
  return header;
}

}  // namespace sfx
