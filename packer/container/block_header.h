// The packed block header: "QVX", the method, and for method 1 the sizes, both CRCs and the
// chunk count. All numbers are big-endian.
#ifndef SELFEXTRACT_PACKER_BLOCK_HEADER_H_
#define SELFEXTRACT_PACKER_BLOCK_HEADER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sfx {

enum class BlockMethod : uint8_t { kStored = 0, kCompressed = 1 };

struct BlockHeader {
  BlockMethod method = BlockMethod::kStored;
  uint32_t unpacked_size = 0;
  // Method 1 only:
  uint32_t packed_size = 0;
  uint16_t unpacked_crc = 0;
  uint16_t packed_crc = 0;
  uint8_t unused_byte = 0;
  int chunk_count = 0;  // 1 to 256; written as 0 for 256

  // 8 bytes for a stored block, 18 for a compressed one.
  int size() const { return method == BlockMethod::kStored ? 8 : 18; }
};

void append_block_header(std::vector<uint8_t>& out, const BlockHeader& header);

// Reads a header from the start of bytes. Empty when the signature or the method is wrong or
// bytes is too short for the header it begins.
std::optional<BlockHeader> parse_block_header(std::span<const uint8_t> bytes);

void append_be16(std::vector<uint8_t>& out, uint16_t value);
void append_be32(std::vector<uint8_t>& out, uint32_t value);
uint16_t read_be16(const uint8_t* p);
uint32_t read_be32(const uint8_t* p);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_BLOCK_HEADER_H_
