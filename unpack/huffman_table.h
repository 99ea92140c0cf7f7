// The canonical Huffman tables of method 1: building one from its definition in the stream, and
// decoding a value (a symbol and its extra bits) with it.
//
// A table has at most 16 entries and a value is decoded by comparing bit_lo with them in order,
// one mask and one compare each; the first that matches wins. There is no big lookup table: the
// tables share 896 bytes with crc_table in the real-mode memory plan. (The host's table-driven
// decoder derives lookup tables of its own from these entries: unpack/host/.)
#ifndef SELFEXTRACT_UNPACK_HUFFMAN_TABLE_H_
#define SELFEXTRACT_UNPACK_HUFFMAN_TABLE_H_

#include <stdint.h>

#include "unpack/bit_window.h"
#include "unpack/stream_check.h"
#include "unpack/stream_state.h"

constexpr uint8_t kTableCountBits = 5;
constexpr uint8_t kCodeLengthBits = 4;

// Empties table, so that no decode from it succeeds until a definition rebuilds it.
inline void forget_table(HuffmanTable& table) {
  table.entry_count = 0;
}

// Reads a table definition (a 5-bit count, then count 4-bit code lengths) and rebuilds table from
// it: codes of length 1 to 15 are assigned in order of length, equal lengths in ascending symbol
// order, and the entries are written in that order. A count of 0 leaves the table as it was.
// Once the lengths have filled the code space, later entries are still written but are shadowed
// by earlier ones and never decoded.
// Gives false for a count of 17 to 31, or when a word may not be loaded (damaged stream); the
// table may then be half rebuilt, which does not matter since the block is abandoned.
bool build_table(BitWindow& window, HuffmanTable& table);

// The 16 bits of value in reverse order. A code left-aligned in 16 bits, with zeros below its
// length, comes out as the code reversed in its low length bits, as HuffmanEntry holds it: the
// stream delivers a code's top bit first, into bit 0 of bit_lo. Inline, so that the host's
// table-driven decoder, which builds its tables itself, does not link build_table. The loop is
// the smaller in real mode, by some 40 bytes; the host takes the shifts.
inline uint16_t reverse_16(uint16_t value) {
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

// Decodes one value, 0 to 32,767: the first entry whose code matches the low bits of bit_lo gives
// symbol s, whose code bits are taken; s is the value when it is 0 or 1, otherwise 2^(s-1) plus
// the next s - 1 bits. Gives the value, or kTakeFailed (as take_bits_or_fail does) when no entry
// matches, an entry_count of 0 included, or when a word may not be loaded (damaged stream).
inline int32_t decode_value_or_fail(BitWindow& window, const HuffmanTable& table) {
  const uint32_t bit_lo = window_bit_lo(window);
  const uint32_t entry_count = table.entry_count;
  uint32_t k = 0;
  while (k < entry_count && (bit_lo & table.entries[k].mask) != table.entries[k].code) ++k;
  SFX_STREAM_CHECK_GIVING(k < entry_count, kTakeFailed);
  const uint32_t symbol = table.entries[k].symbol;
  if (take_bits_or_fail(window, table.entries[k].code_length) == kTakeFailed) return kTakeFailed;
  // Symbols 0 and 1 are their own value; symbol s >= 2 is 2^(s-1) and s - 1 extra bits.
  if (symbol < 2) return static_cast<int32_t>(symbol);
  const int32_t extra = take_bits_or_fail(window, symbol - 1);
  if (extra == kTakeFailed) return kTakeFailed;
  return static_cast<int32_t>((uint32_t{1} << (symbol - 1)) + static_cast<uint32_t>(extra));
}

// decode_value_or_fail with the value in value: false for a damaged stream.
inline __attribute__((always_inline)) bool decode_value(BitWindow& window,
                                                        const HuffmanTable& table,
                                                        uint32_t& value) {
  const int32_t decoded = decode_value_or_fail(window, table);
  value = static_cast<uint32_t>(decoded);
  return decoded != kTakeFailed;
}

#endif  // SELFEXTRACT_UNPACK_HUFFMAN_TABLE_H_
