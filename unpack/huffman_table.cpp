// Building a canonical Huffman table from its definition in the stream.
#include "unpack/huffman_table.h"

bool build_table(BitWindow& window, HuffmanTable& table) {
  uint32_t count;
  if (!take_bits(window, kTableCountBits, count)) return false;
  if (count == 0) return true;
  SFX_STREAM_CHECK(count <= kMaxTableEntries);

  SELFEXTRACT_SINGLE_INSTANCE uint8_t lengths[kMaxTableEntries];
  for (uint32_t s = 0; s < count; ++s) {
    uint32_t length;
    if (!take_bits(window, kCodeLengthBits, length)) return false;
    lengths[s] = static_cast<uint8_t>(length);
  }

  // acc is the next free code, left-aligned in 16 bits. Overfull lengths carry it to exactly
  // 65,536 when the code space fills, and it wraps to 0 there.
  uint16_t acc = 0;
  HuffmanEntry* entry = table.entries;
  for (uint8_t length = 1; length <= kMaxCodeLength; ++length) {
    const uint16_t mask = static_cast<uint16_t>((1u << length) - 1);
    const uint16_t step = static_cast<uint16_t>(0x8000u >> (length - 1));
    for (uint8_t s = 0; s < count; ++s) {
      if (lengths[s] != length) continue;
      entry->mask = mask;
      entry->code = reverse_16(acc);  // the bits of acc below the code are all zero
      entry->code_length = length;
      entry->symbol = s;
      acc = static_cast<uint16_t>(acc + step);
      ++entry;
    }
  }
  table.entry_count = static_cast<uint8_t>(entry - table.entries);
  return true;
}
