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

// first_entry on the host, indexed by the low 4 bits of bit_lo, describes the first entry whose
// code agrees with those bits; every entry before it disagrees there and cannot match.
// - When that entry's code is 4 bits or shorter it matches for certain, and the byte describes
//   the whole take: (code_length + extra bits) << 3 | (code_length - 1) << 1 | (symbol is 0).
//   A value is then 2^(extra bits) - (symbol is 0) plus the extra bits. It is below kScanFrom.
// - Otherwise the byte is kScanFrom + the entry's index (entry_count when no entry agrees), and
//   the compare goes on from there.
constexpr uint8_t kScanFrom = 19 << 3;  // sure takes are 18 bits at most

// Empties table, so that no decode from it succeeds until a definition rebuilds it.
void forget_table(HuffmanTable& table);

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
#if defined(SELFEXTRACT_COMPACT_UNPACK)
// The compact decode hands the value back as its result, or kTakeFailed (as take_bits_or_fail).
inline int32_t decode_value_or_fail(BitWindow& window, const HuffmanTable& table) {
  const uint32_t bit_lo = window_bit_lo(window);
  const uint32_t entry_count = table.entry_count;
  uint32_t k = 0;
  while (k < entry_count && (bit_lo & table.entries[k].mask) != table.entries[k].code) ++k;
  if (k >= entry_count) return kTakeFailed;  // SFX_STREAM_CHECK in the form of this result
  const uint32_t symbol = table.entries[k].symbol;
  if (take_bits_or_fail(window, table.entries[k].code_length) == kTakeFailed) return kTakeFailed;
  // Symbols 0 and 1 are their own value; symbol s >= 2 is 2^(s-1) and s - 1 extra bits.
  if (symbol < 2) return static_cast<int32_t>(symbol);
  const int32_t extra = take_bits_or_fail(window, symbol - 1);
  if (extra == kTakeFailed) return kTakeFailed;
  return static_cast<int32_t>((uint32_t{1} << (symbol - 1)) + static_cast<uint32_t>(extra));
}

inline __attribute__((always_inline)) bool decode_value(BitWindow& window,
                                                        const HuffmanTable& table,
                                                        uint32_t& value) {
  const int32_t decoded = decode_value_or_fail(window, table);
  value = static_cast<uint32_t>(decoded);
  return decoded != kTakeFailed;
}
#else
SFX_INNER bool decode_value(BitWindow& window, const HuffmanTable& table, uint32_t& value) {
  const uint32_t bit_lo = window_bit_lo(window);
  uint32_t code_length, extra_bits, top;
  const uint32_t hint = table.first_entry[bit_lo & ((1u << kFirstEntryBits) - 1)];
  if (__builtin_expect(hint < kScanFrom, 1)) {
    code_length = ((hint >> 1) & 3) + 1;
    extra_bits = (hint >> 3) - code_length;
    top = (uint32_t{1} << extra_bits) - (hint & 1);  // without a branch: symbol 0 is frequent
  } else {
    uint32_t k = hint - kScanFrom;
    const uint32_t entry_count = table.entry_count;
    while (k < entry_count && (bit_lo & table.entries[k].mask) != table.entries[k].code) ++k;
    SFX_STREAM_CHECK(k < entry_count);
    const uint32_t symbol = table.entries[k].symbol;
    code_length = table.entries[k].code_length;
    // Symbols 0 and 1 are their own value; symbol s >= 2 is 2^(s-1) and s - 1 extra bits.
    extra_bits = symbol != 0 ? symbol - 1 : 0;
    top = (uint32_t{1} << symbol) >> 1;
  }
  uint32_t taken;
  // The code and its extra bits in one take, which loads the same words at the same points.
  if (!take_bits(window, code_length + extra_bits, taken)) return false;
  value = top + (taken >> code_length);
  return true;
}
#endif

#endif  // SELFEXTRACT_UNPACK_HUFFMAN_TABLE_H_
