// Building a canonical Huffman table from its definition in the stream.
#include "unpack/huffman_table.h"

namespace {

// The 16 bits of value in reverse order. A code left-aligned in 16 bits, with zeros below its
// length, comes out as the code reversed in its low length bits: the stream delivers a code's top
// bit first, into bit 0 of bit_lo.
uint16_t reverse_16(uint16_t value) {
#if defined(SELFEXTRACT_COMPACT_UNPACK)
  uint16_t reversed = 0;
  for (uint8_t i = 0; i < 16; ++i) {
    reversed = static_cast<uint16_t>((reversed << 1) | (value & 1));
    value >>= 1;
  }
  return reversed;
#else
  // Neighbours swapped, then pairs, nibbles and bytes: no loop on the host.
  uint32_t v = value;
  v = ((v >> 1) & 0x5555) | ((v & 0x5555) << 1);
  v = ((v >> 2) & 0x3333) | ((v & 0x3333) << 2);
  v = ((v >> 4) & 0x0F0F) | ((v & 0x0F0F) << 4);
  return static_cast<uint16_t>((v >> 8) | (v << 8));
#endif
}

#if !defined(SELFEXTRACT_COMPACT_UNPACK)
// For each value of the low 4 bits of bit_lo, the first entry whose code agrees with them.
void index_first_entries(HuffmanTable& table) {
  for (uint8_t low = 0; low < (1u << kFirstEntryBits); ++low) {
    uint8_t k = 0;
    while (k < table.entry_count &&
           ((low ^ table.entries[k].code) & table.entries[k].mask & 0xF) != 0) {
      ++k;
    }
    uint8_t hint = static_cast<uint8_t>(kScanFrom + k);
    if (k < table.entry_count && table.entries[k].code_length <= kFirstEntryBits) {
      const uint8_t symbol = table.entries[k].symbol;
      const uint8_t code_length = table.entries[k].code_length;
      const uint8_t extra_bits = symbol != 0 ? symbol - 1 : 0;
      hint = static_cast<uint8_t>(((code_length + extra_bits) << 3) | ((code_length - 1) << 1) |
                                  (symbol == 0 ? 1 : 0));
    }
    table.first_entry[low] = hint;
  }
}
#endif

}  // namespace

void forget_table(HuffmanTable& table) {
  table.entry_count = 0;
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  for (uint8_t low = 0; low < (1u << kFirstEntryBits); ++low) table.first_entry[low] = kScanFrom;
#endif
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
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  index_first_entries(table);
#endif
  return true;
}
