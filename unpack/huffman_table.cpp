// Building a canonical Huffman table from its definition in the stream.
#include "unpack/huffman_table.h"

// The loop is the smaller in real mode, by some 40 bytes; the host takes the shifts.
uint16_t reverse_16(uint16_t value) {
#if defined(SELFEXTRACT_COMPACT_UNPACK)
  uint16_t reversed = 0;
  for (uint8_t i = 0; i < 16; ++i) {
    reversed = static_cast<uint16_t>((reversed << 1) | (value & 1));
    value >>= 1;
  }
  return reversed;
#else
  // Neighbours swapped, then pairs, nibbles and bytes.
  uint32_t v = value;
  v = ((v >> 1) & 0x5555) | ((v & 0x5555) << 1);
  v = ((v >> 2) & 0x3333) | ((v & 0x3333) << 2);
  v = ((v >> 4) & 0x0F0F) | ((v & 0x0F0F) << 4);
  return static_cast<uint16_t>((v >> 8) | (v << 8));
#endif
}

void forget_table(HuffmanTable& table) {
  table.entry_count = 0;
}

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
