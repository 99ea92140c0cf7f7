// Packs one file into a packed block: stored, or compressed with method 1.
//
// Chunk boundaries follow the decoder step by step: the encoder keeps the decoder's out_pos and
// the stream offset at which its input window starts, and ends every chunk where neither the
// output limit (out_pos at most 65,535) nor the input limit (no byte at window offset 61,440 or
// beyond while the block has more to read) can be broken.
#ifndef SELFEXTRACT_PACKER_BLOCK_ENCODER_H_
#define SELFEXTRACT_PACKER_BLOCK_ENCODER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sfx {

inline constexpr int kMinLevel = 0;
inline constexpr int kMaxLevel = 9;

// The whole packed block, header and payload. Level 0 stores; levels 1 to 9 compress and keep
// the block stored when that is not larger. Files of 4 GiB or more cannot be described by a
// block header; the caller refuses them (std::length_error otherwise).
std::vector<uint8_t> encode_block(std::span<const uint8_t> data, int level);

// Always a method-1 block, however it compares with storing (level 0 is taken as 1). Empty when
// the stream would need more than 256 chunks.
std::optional<std::vector<uint8_t>> encode_compressed_block(std::span<const uint8_t> data,
                                                            int level);

// A stored block's header for a file of size bytes, for writers that stream the bytes behind it.
std::vector<uint8_t> stored_block_header(uint32_t size);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_BLOCK_ENCODER_H_
