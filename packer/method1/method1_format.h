// The fixed numbers of the method-1 stream and of the decoder that reads it, as the packer sees
// them: value coding, table sizes and the window and output limits that place chunk boundaries.
//
// Everything here is derived from what the stub's decoder does; a change to any of these numbers
// makes the packer write streams that the stub rejects.
#ifndef SELFEXTRACT_PACKER_METHOD1_FORMAT_H_
#define SELFEXTRACT_PACKER_METHOD1_FORMAT_H_

#include <bit>
#include <cstdint>

namespace sfx {

inline constexpr int kTableSymbols = 16;      // symbols 0 to 15 per table
inline constexpr int kMaxCodeLength = 15;     // code lengths 1 to 15; 0 means "no code"
inline constexpr int kTableCountBits = 5;     // the count field of a table definition
inline constexpr int kCodeLengthBits = 4;     // each code length in a definition
inline constexpr int kCommandCountBits = 16;  // the command count of a chunk
inline constexpr int kSkippedBits = 2;        // the two bits at the start of every stream

inline constexpr uint32_t kMaxValue = 32767;  // symbol 15 with 14 extra bits
inline constexpr uint32_t kMaxLiteralRun = kMaxValue;
inline constexpr uint32_t kMinMatchLength = 2;                            // length value 0
inline constexpr uint32_t kMaxMatchLength = kMaxValue + kMinMatchLength;  // 32,769
inline constexpr uint32_t kMaxDistance = kMaxValue + 1;                   // 32,768
inline constexpr uint32_t kMaxCommands = 65535;                           // literal runs per chunk
inline constexpr int kMaxChunks = 256;

// The decoder's regions. Output: a chunk may not carry out_pos past 65,535; after a chunk that
// ends at 49,152 or beyond, everything but the last 32,768 bytes is flushed.
inline constexpr uint32_t kOutputLimit = 65535;
inline constexpr uint32_t kFlushThreshold = 49152;
inline constexpr uint32_t kHistoryBytes = 32768;
// Input: reads fill the first 61,440 bytes of the window; after a chunk that leaves fewer than
// 32,768 unread bytes in hand (and more of the block to read), the window is refilled from the
// read-ahead word on.
inline constexpr uint32_t kWindowUsedBytes = 61440;
inline constexpr uint32_t kRefillThreshold = 32768;

inline constexpr int kBlockHeaderStoredBytes = 8;
inline constexpr int kBlockHeaderCompressedBytes = 18;

// The largest file that method 1 could ever hold: a first chunk of 65,535 bytes, then chunks of
// 32,767 (each starting from the 32,768 bytes of history that a flush leaves).
inline constexpr uint64_t kMaxCompressibleBytes =
    kOutputLimit + uint64_t{kMaxChunks - 1} * (kOutputLimit - kHistoryBytes);
static_assert(kMaxCompressibleBytes == 8421120);

// The longest stream that 256 chunks can read: a chunk's commands never reach past the window's
// used part, and the window is refilled only between chunks. A packed_size above this marks the
// block as damaged before any of it is read.
inline constexpr uint64_t kMaxStreamBytes = uint64_t{kMaxChunks} * kWindowUsedBytes;

// A value's symbol is its number of significant bits; symbols 2 and up carry s - 1 extra bits.
constexpr int value_symbol(uint32_t value) {
  return std::bit_width(value);
}
constexpr int symbol_extra_bits(int symbol) {
  return symbol < 2 ? 0 : symbol - 1;
}
// The extra bits of a value: its bits below the top bit.
constexpr uint32_t value_extra(uint32_t value) {
  return value < 2 ? 0 : value - (uint32_t{1} << (std::bit_width(value) - 1));
}

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_METHOD1_FORMAT_H_
