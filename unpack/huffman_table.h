// The canonical Huffman tables of method 1: building one from its definition in the stream, and
// decoding a value (a symbol and its extra bits) with it.
//
// A table has at most 16 entries and a value is decoded by comparing bit_lo with them in order,
// one mask and one compare each; the first that matches wins. There is no big lookup table: the
// tables share 896 bytes with crc_table in the real-mode memory plan. On the host first_entry
// skips the entries that cannot match (see HuffmanTable), which finds the same entry.
#ifndef SELFEXTRACT_UNPACK_HUFFMAN_TABLE_H_
#define SELFEXTRACT_UNPACK_HUFFMAN_TABLE_H_

#include <stdint.h>

#include "unpack/bit_window.h"
#include "unpack/stream_check.h"
#include "unpack/stream_state.h"

constexpr uint8_t kTableCountBits = 5;
constexpr uint8_t kCodeLengthBits = 4;

// Reads a table definition (a 5-bit count, then count 4-bit code lengths) and rebuilds table from
// it: codes of length 1 to 15 are assigned in order of length, equal lengths in ascending symbol
// order, and the entries are written in that order. A count of 0 leaves the table as it was.
// Once the lengths have filled the code space, later entries are still written but are shadowed
// by earlier ones and never decoded.
// Gives false for a count of 17 to 31, or when a word may not be loaded (damaged stream); the
// table may then be half rebuilt, which does not matter since the block is abandoned.
bool build_table(BitWindow& window, HuffmanTable& table);

// Decodes one value, 0 to 32,767: the first entry whose code matches the low bits of bit_lo gives
// symbol s, whose code bits are taken; s is the value when it is 0 or 1, otherwise 2^(s-1) plus
// the next s - 1 bits. Gives false when no entry matches, an entry_count of 0 included, or when a
// word may not be loaded (damaged stream).
inline bool decode_value(BitWindow& window, const HuffmanTable& table, uint32_t& value) {
  const uint32_t bit_lo = window.bits & 0xFFFF;
  const uint32_t entry_count = table.entry_count;
#if !defined(SELFEXTRACT_DOS)
  const uint32_t hint = table.first_entry[bit_lo & ((1u << kFirstEntryBits) - 1)];
  uint32_t k = hint & kFirstEntryIndexMask;
  if (!(hint & kFirstEntrySure)) {
    while (k < entry_count && (bit_lo & table.entries[k].mask) != table.entries[k].code) ++k;
  }
#else
  uint32_t k = 0;
  while (k < entry_count && (bit_lo & table.entries[k].mask) != table.entries[k].code) ++k;
#endif
  SFX_STREAM_CHECK(k < entry_count);
  const uint32_t code_length = table.entries[k].code_length;
  const uint32_t symbol = table.entries[k].symbol;
  uint32_t taken;
  if (symbol < 2) {
    if (!take_bits(window, code_length, taken)) return false;
    value = symbol;
    return true;
  }
  const uint32_t extra_bits = symbol - 1;
#if !defined(SELFEXTRACT_DOS)
  if (code_length + extra_bits <= 16 + window.spare_bits) {
    // The code and its extra bits are in the window already: one take does both and loads
    // the same word at the same point as two would.
    if (!take_bits(window, code_length + extra_bits, taken)) return false;
    value = (uint32_t{1} << extra_bits) + (taken >> code_length);
    return true;
  }
#endif
  if (!take_bits(window, code_length, taken)) return false;
  if (!take_bits(window, extra_bits, taken)) return false;
  value = (uint32_t{1} << extra_bits) + taken;
  return true;
}

#endif  // SELFEXTRACT_UNPACK_HUFFMAN_TABLE_H_
