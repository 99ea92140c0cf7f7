// Building a canonical Huffman table from its definition in the stream.
#include "unpack/huffman_table.h"

namespace {

// The low length bits of code in reverse order: the stream delivers a code's top bit first,
// into bit 0 of bit_lo.
uint16_t reverse_bits(uint16_t code, uint8_t length) {
  uint16_t reversed = 0;
  for (uint8_t i = 0; i < length; ++i) {
    reversed = static_cast<uint16_t>((reversed << 1) | (code & 1));
    code >>= 1;
  }
  return reversed;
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

  uint8_t lengths[kMaxTableEntries];
  for (uint32_t s = 0; s < count; ++s) {
    uint32_t length;
    if (!take_bits(window, kCodeLengthBits, length)) return false;
    lengths[s] = static_cast<uint8_t>(length);
  }

  // acc is the next free code, left-aligned in 16 bits. Overfull lengths carry it to exactly
  // 65,536 when the code space fills, and it wraps to 0 there.
  uint16_t acc = 0;
  uint8_t k = 0;
  for (uint8_t length = 1; length <= kMaxCodeLength; ++length) {
    for (uint8_t s = 0; s < count; ++s) {
      if (lengths[s] != length) continue;
      HuffmanEntry& entry = table.entries[k];
      entry.mask = static_cast<uint16_t>((1u << length) - 1);
      entry.code = reverse_bits(static_cast<uint16_t>(acc >> (16 - length)), length);
      entry.code_length = length;
      entry.symbol = s;
      acc = static_cast<uint16_t>(acc + (1u << (16 - length)));
      ++k;
    }
  }
  table.entry_count = k;
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  index_first_entries(table);
#endif
  return true;
}
