// The table-driven method-1 decoder of the host: the chunk loop of chunk_loop.h over a faster
// chunk decoder.
//
// How it keeps the format's exact meaning:
// - Table definitions and the command count are read with take_bits on a BitWindow, as in the
//   reference form (method1_decoder.cpp), and the tables get the entries build_table gives them;
//   the lookup tables are derived from those entries, so every code, shadowed entries included,
//   decodes to the same value, near the regions' ends too.
// - The command loop holds up to 63 bits of the stream in a 64-bit buffer and loads words ahead
//   of the format. The words come from the same places in the same order, so the bits are the
//   same; the format's read-ahead word and spare bits follow from the count held (see
//   format_in_pos). A literal run discards the buffer behind the bits still owed, as the format's
//   re-synchronisation does.
// - Far from the end of the window, one compare per command (and one per literal run) shows that
//   no word or literal byte can break the window's limit; near it the command is handed over, in
//   whatever stage it is, to the exact steps of the reference form (command_steps.h), which
//   finish the chunk.
// - Far from the end of output_buffer, one compare per copy shows that it fits, and the copy
//   moves 16 bytes per step into room that nothing reads before it is written again; near the
//   end the copy is the exact one, which checks the limit and never passes offset 65,534.
// So a damaged stream fails in the same chunk as in the reference form, and the byte at offset
// 65,535 of output_buffer and the window's last 4 KB are never written.
#include "unpack/bit_window.h"
#include "unpack/chunk_loop.h"
#include "unpack/command_steps.h"
#include "unpack/host/cpu_paths.h"
#include "unpack/host/host_decoder.h"
#include "unpack/huffman_table.h"
#include "unpack/method1_decoder.h"
#include "unpack/region_copy.h"
#include "unpack/stream_check.h"

#define SFX_HOT inline __attribute__((always_inline))
#define SFX_BMI2 __attribute__((target("bmi,bmi2")))

namespace {

// Fast copies move 32 bytes at least and up to 15 past their end, in 16-byte steps: copies that
// end by here leave offset 65,535 alone.
constexpr uint32_t kFastCopyBytes = 32;
constexpr uint32_t kFastOutputEnd = kLastOutputPos - kFastCopyBytes;

// Room that the fast loop keeps before the last word it may load: one command without a literal
// run loads at most six words (87 bits), and the buffer reads at most 14 bytes past the format's
// read-ahead word.
constexpr uint32_t kFastInputMargin = 32;
constexpr uint32_t kWrappingWindowEnd = kRegionBytes - 64;

// ---- Lookup tables ---------------------------------------------------------------------------

// A lookup table indexed by the next lookup_bits bits of the stream (at most 10; fewer when no
// code is longer, which keeps the tables of small blocks small). A slot holds
//   value base << 16 | shift << 8 | bits to take,
// the value being base + (the taken bits >> shift). When a code and its extra bits fit in the
// index they are resolved in the slot: base is the value and shift the whole take. A slot with
// kScanSlot set stands for codes longer than lookup_bits (or none): the entries from long_from on
// are compared in turn, as the reference form compares them.
constexpr uint32_t kMaxLookupBits = 10;
constexpr uint32_t kScanSlot = 0x80;  // takes are 29 bits at most

struct LookupTable {
  uint32_t index_mask;
  uint32_t long_from;
  uint32_t slots[1u << kMaxLookupBits];
};

struct LookupTables {
  LookupTable run_table;
  LookupTable distance_table;
  LookupTable length_table;
};

// A match's length and the literal run after it decoded with one lookup, when both codes and
// their extra bits fit in the index together: a slot holds
//   kPairSlot | bits to take << 26 | length value << 13 | run value,
// or 0 when the pair does not resolve there (the two are then decoded one after the other).
// Resolved values are below 2^10, so 13 bits hold each.
constexpr uint32_t kPairSlot = 0x80000000;
constexpr uint32_t kPairValueBits = 13;

struct PairTable {
  uint32_t index_mask;
  uint32_t index_bits;
  uint32_t slots[1u << kMaxLookupBits];
};

// Outside table_region, in static storage of the host.
LookupTables lookup_tables;
PairTable pair_table;

uint32_t slot_for(uint32_t code_length, uint32_t symbol) {
  const uint32_t extra_bits = symbol != 0 ? symbol - 1 : 0;
  const uint32_t top = (uint32_t{1} << symbol) >> 1;
  return top << 16 | code_length << 8 | (code_length + extra_bits);
}

// The slots of a table whose codes form a prefix code (the lengths do not overfill the code
// space), so that no entry shadows another. An entry's slots depend on the low width bits of the
// index only (its code, and its extra bits when resolved), so the table grows from one slot by
// doubling, each entry written once the table is as wide as it: 2^(width - code_length) slots
// per entry instead of one per index. Indices no entry matches keep kScanSlot.
// Repeats the first size slots until there are to of them (both powers of two).
__attribute__((noinline)) uint32_t widen_slots(uint32_t* slots, uint32_t size, uint32_t to) {
  for (; size < to; size *= 2) {
    for (uint32_t j = 0; j < size; ++j) slots[size + j] = slots[j];
  }
  return size;
}

__attribute__((noinline)) void fill_prefix_code(LookupTable& lookup, const HuffmanTable& table,
                                                uint32_t lookup_bits, uint32_t short_count) {
  // The entries in order of width; the order among them does not matter, none overlaps another.
  uint8_t width_of[kMaxTableEntries];
  uint8_t by_width[kMaxTableEntries];
  uint32_t next_of_width[kMaxLookupBits + 1] = {};
  for (uint32_t k = 0; k < short_count; ++k) {
    const HuffmanEntry& entry = table.entries[k];
    const uint32_t extra_bits = entry.symbol != 0 ? entry.symbol - 1 : 0;
    const uint32_t take = entry.code_length + extra_bits;
    width_of[k] = static_cast<uint8_t>(take <= lookup_bits ? take : entry.code_length);
    ++next_of_width[width_of[k]];
  }
  for (uint32_t width = 1, first = 0; width <= lookup_bits; ++width) {
    const uint32_t count = next_of_width[width];
    next_of_width[width] = first;
    first += count;
  }
  for (uint32_t k = 0; k < short_count; ++k) by_width[next_of_width[width_of[k]]++] = k;

  uint32_t* const slots = lookup.slots;
  slots[0] = kScanSlot;
  uint32_t size = 1;
  for (uint32_t i = 0; i < short_count; ++i) {
    const HuffmanEntry& entry = table.entries[by_width[i]];
    const uint32_t width = width_of[by_width[i]];
    if (size < (uint32_t{1} << width)) size = widen_slots(slots, size, uint32_t{1} << width);
    const uint32_t code_length = entry.code_length;
    const uint32_t slot = slot_for(code_length, entry.symbol);
    if ((slot & 0xFF) != width) {
      slots[entry.code] = slot;  // the extra bits do not fit: taken after the lookup
      continue;
    }
    const uint32_t top = slot >> 16;
    for (uint32_t extra = 0; extra < (uint32_t{1} << (width - code_length)); ++extra) {
      slots[entry.code | extra << code_length] = (top + extra) << 16 | width << 8 | width;
    }
  }
  widen_slots(slots, size, uint32_t{1} << lookup_bits);
}

// The slots of a table whose lengths overfill the code space: entries come shortest first, and
// the first one that matches a slot's bits owns it. Only damaged or contrived streams get here.
__attribute__((cold)) void fill_overfull_code(LookupTable& lookup, const HuffmanTable& table,
                                              uint32_t lookup_bits) {
  const uint32_t size = uint32_t{1} << lookup_bits;
  for (uint32_t i = 0; i < size; ++i) lookup.slots[i] = kScanSlot;
  for (uint32_t k = 0; k < lookup.long_from; ++k) {
    const HuffmanEntry& entry = table.entries[k];
    const uint32_t code_length = entry.code_length;
    const uint32_t symbol = entry.symbol;
    const uint32_t extra_bits = symbol != 0 ? symbol - 1 : 0;
    for (uint32_t index = entry.code; index < size; index += uint32_t{1} << code_length) {
      if (lookup.slots[index] != kScanSlot) continue;  // shadowed by an earlier entry
      uint32_t slot = slot_for(code_length, symbol);
      if (code_length + extra_bits <= lookup_bits) {
        const uint32_t extra = (index >> code_length) & ((uint32_t{1} << extra_bits) - 1);
        const uint32_t take = code_length + extra_bits;
        slot = ((slot >> 16) + extra) << 16 | take << 8 | take;
      }
      lookup.slots[index] = slot;
    }
  }
}

// Derives lookup from table. prefix_code says that the lengths do not overfill the code space.
void build_lookup(LookupTable& lookup, const HuffmanTable& table, bool prefix_code) {
  const uint32_t entry_count = table.entry_count;
  uint32_t lookup_bits = 1;
  for (uint32_t k = 0; k < entry_count; ++k) {
    if (table.entries[k].code_length > lookup_bits) lookup_bits = table.entries[k].code_length;
  }
  if (lookup_bits > kMaxLookupBits) lookup_bits = kMaxLookupBits;
  const uint32_t size = uint32_t{1} << lookup_bits;
  lookup.index_mask = size - 1;
  uint32_t k = 0;
  while (k < entry_count && table.entries[k].code_length <= lookup_bits) ++k;
  lookup.long_from = k;
  if (prefix_code) {
    fill_prefix_code(lookup, table, lookup_bits, k);
    return;
  }
  fill_overfull_code(lookup, table, lookup_bits);
}

// Whether slot gives its value without further bits: the extra bits are resolved in it.
bool resolved_slot(uint32_t slot) {
  return (slot & kScanSlot) == 0 && ((slot >> 8) & 0xFF) == (slot & 0xFF);
}

uint32_t index_bits(uint32_t index_mask) {
  uint32_t bits = 0;
  while (index_mask >> bits) ++bits;
  return bits;
}

// The index bits worth building for a chunk of commands: no more than the two tables' together,
// and no more slots than half the matches that use them, which keeps small chunks cheap.
uint32_t pair_bits_for(const LookupTable& length, const LookupTable& run, uint32_t commands) {
  uint32_t bits = index_bits(length.index_mask) + index_bits(run.index_mask);
  if (bits > kMaxLookupBits) bits = kMaxLookupBits;
  while (bits > 0 && (uint32_t{2} << bits) > commands) --bits;
  return bits;
}

// For each index of bits bits, the length slot it starts with and, in the bits behind that, the
// run slot. A resolved length slot that takes t bits is the slot of every index that shares its
// low t bits (entries that could own another such index are shorter and match the same bits), so
// each such slot below 2^t stands for 2^(bits - t) indices, filled in one pass without a branch.
// A run slot that takes no more than the bits left behind the length resolves there.
void build_pairs(PairTable& pairs, const LookupTable& length, const LookupTable& run,
                 uint32_t bits) {
  const uint32_t size = uint32_t{1} << bits;
  pairs.index_mask = size - 1;
  pairs.index_bits = bits;
  for (uint32_t index = 0; index < size; ++index) pairs.slots[index] = 0;
  if (bits == 0) return;
  // Each run slot as run value | take << 26, or all ones (a take of 63) when unresolved.
  uint32_t run_parts[1u << kMaxLookupBits];
  const uint32_t run_size = run.index_mask + 1 < size ? run.index_mask + 1 : size;
  for (uint32_t q = 0; q < run_size; ++q) {
    const uint32_t run_slot = run.slots[q];
    run_parts[q] = resolved_slot(run_slot) ? (run_slot >> 16) | (run_slot & 0xFF) << 26 : ~0u;
  }
  const uint32_t run_mask = run_size - 1;
  const uint32_t length_size = length.index_mask + 1 < size ? length.index_mask + 1 : size;
  for (uint32_t prefix = 0; prefix < length_size; ++prefix) {
    const uint32_t length_slot = length.slots[prefix];
    const uint32_t take = length_slot & 0xFF;
    if (!resolved_slot(length_slot) || take >= bits || (prefix >> take) != 0) continue;
    const uint32_t room = bits - take;
    const uint32_t base = kPairSlot | (length_slot >> 16) << kPairValueBits | take << 26;
    const uint32_t count = uint32_t{1} << room;
    for (uint32_t q = 0; q < count; ++q) {
      const uint32_t part = run_parts[q & run_mask];
      pairs.slots[prefix | q << take] = (part >> 26) <= room ? base + part : 0;
    }
  }
}

// The slot of the first entry from long_from on whose code matches the buffer; 0 when none does.
// The slot comes back as the result, so that the caller's copy can stay in a register.
__attribute__((noinline, cold)) uint32_t scan_long_codes(const LookupTable& lookup,
                                                         const HuffmanTable& table, uint64_t bits) {
  for (uint32_t k = lookup.long_from; k < table.entry_count; ++k) {
    const HuffmanEntry& entry = table.entries[k];
    if ((bits & entry.mask) == entry.code) return slot_for(entry.code_length, entry.symbol);
  }
  return 0;
}

// ---- The bit buffer --------------------------------------------------------------------------

// The stream's bits from the format's queue on: count valid bits in bits (16 to 63 between
// steps), the bits above them either 0 or the start of the word at next, the next word to load.
// The format's queue is the first 16 + (count mod 16) of them: bits still owed, then the
// read-ahead word; whole words behind it are loaded ahead.
struct BitBuffer {
  uint64_t bits;
  uint32_t count;
  uint32_t next;
};

SFX_HOT uint64_t load_64(WindowBytes input_window, uint32_t pos) {
  uint64_t value;
  __builtin_memcpy(&value, input_window + pos, 8);
  return value;  // the host is little-endian, like the stream
}

// Tops the buffer up to 48 or more bits with whole words. Requires count <= 63 and room to read 8
// bytes at next.
SFX_HOT void refill(BitBuffer& buffer, WindowBytes input_window) {
  buffer.bits |= load_64(input_window, buffer.next) << buffer.count;
  buffer.next += 6 - 2 * (buffer.count >> 4);
  buffer.count |= 48;
}

// The format's read-ahead word: the last word loaded before the whole words held ahead.
SFX_HOT uint32_t format_in_pos(const BitBuffer& buffer) {
  return buffer.next - ((buffer.count >> 3) & ~1u);
}

SFX_HOT void buffer_from_window(BitBuffer& buffer, const BitWindow& window) {
  buffer.bits = window.bits;
  buffer.count = window.held;
  buffer.next = uint32_t{window_in_pos(window)} + 2;
}

SFX_HOT void buffer_to_window(BitWindow& window, const BitBuffer& buffer) {
  const uint32_t held = 16 + (buffer.count & 15);
  window.bits = buffer.bits & ((uint64_t{1} << held) - 1);
  window.held = held;
  window.in_pos = static_cast<uint16_t>(format_in_pos(buffer));
}

// Decodes one value with lookup (and table for codes longer than the lookup). Requires at least
// 29 bits in the buffer. False when no code matches (damaged stream).
SFX_HOT bool lookup_value(BitBuffer& buffer, const LookupTable& lookup, const HuffmanTable& table,
                          uint32_t& value) {
  uint32_t slot = lookup.slots[buffer.bits & lookup.index_mask];
  if (__builtin_expect(slot & kScanSlot, 0)) {
    slot = scan_long_codes(lookup, table, buffer.bits);
    if (slot == 0) return false;
  }
  const uint32_t take = slot & 0xFF;
  const uint32_t shift = (slot >> 8) & 0xFF;
  value =
      (slot >> 16) + static_cast<uint32_t>((buffer.bits & ((uint64_t{1} << take) - 1)) >> shift);
  buffer.bits >>= take;
  buffer.count -= take;
  return true;
}

// ---- The exact steps near the ends of the regions ----------------------------------------------

enum Stage : uint8_t {
  kAtCommand,  // before the literal run's value
  kAtLiteral,  // the run decoded, its bytes not yet copied
};

// decode_value with lookup: the slot of the low bits of bit_lo is that of the first entry whose
// code matches them, or stands for the long codes, which are scanned in the same order; the takes
// and the value are those of that entry. The slot's shift bits (the code, or the code and its
// extra bits when resolved) are taken first, the rest (the extra bits) after them, as the format
// takes a code and then its extra bits.
bool lookup_value_exact(BitWindow& window, const LookupTable& lookup, const HuffmanTable& table,
                        uint32_t& value) {
  const uint32_t bit_lo = window_bit_lo(window);
  uint32_t slot = lookup.slots[bit_lo & lookup.index_mask];
  if (slot & kScanSlot) {
    slot = scan_long_codes(lookup, table, bit_lo);
    SFX_STREAM_CHECK(slot != 0);
  }
  const uint32_t shift = (slot >> 8) & 0xFF;
  uint32_t code, extra;
  if (!take_bits(window, shift, code)) return false;
  if (!take_bits(window, (slot & 0xFF) - shift, extra)) return false;
  value = (slot >> 16) + extra;
  return true;
}

// The rest of the chunk, from stage on, with every limit checked as the reference form checks it.
// It runs near the regions' ends only, a few commands per block: built for size.
__attribute__((noinline, cold)) bool finish_commands_exact(
    BitWindow& window, const TableRegion& tables, OutputBytes output_buffer, uint32_t out_pos,
    uint32_t commands_left, Stage stage, uint32_t run, uint16_t& chunk_out_pos) {
  const LookupTables& lookups = lookup_tables;
  uint32_t distance, length;
  if (stage == kAtLiteral) goto literal;
  for (;;) {
    if (!lookup_value_exact(window, lookups.run_table, tables.run_table, run)) return false;
  literal:
    if (!copy_literals(window, output_buffer, out_pos, run)) return false;
    out_pos += run;
    if (--commands_left == 0) break;
    if (!lookup_value_exact(window, lookups.distance_table, tables.distance_table, distance)) {
      return false;
    }
    if (!lookup_value_exact(window, lookups.length_table, tables.length_table, length)) {
      return false;
    }
    distance += 1;
    length += 2;
    if (!copy_match_checked(output_buffer, out_pos, distance, length)) return false;
    out_pos += length;
  }
  chunk_out_pos = static_cast<uint16_t>(out_pos);
  return true;
}

// ---- The command loop ------------------------------------------------------------------------

// Copies count bytes (1 or more) ascending in 16-byte steps, the first two whatever count is, so
// that most copies take no branch on their length. Requires room for max(count, 32) + 15 bytes in
// both places and, when they overlap, to - from >= 16.
template <typename To, typename From>
SFX_HOT void copy_fast(To to, From from, uint32_t count) {
  copy_16(to, from);
  copy_16(to + 16, from + 16);
  for (uint32_t done = kFastCopyBytes; done < count; done += 16) copy_16(to + done, from + done);
}

// Writes count copies (1 or more) of byte, 16 per step: a match at distance 1. Requires room for
// max(count, 32) + 15 bytes.
SFX_HOT void repeat_byte(OutputBytes to, uint8_t byte, uint32_t count) {
  const WideBytes pattern = WideBytes{} + byte;
  __builtin_memcpy(to, &pattern, 16);
  __builtin_memcpy(to + 16, &pattern, 16);
  for (uint32_t done = kFastCopyBytes; done < count; done += 16) {
    __builtin_memcpy(to + done, &pattern, 16);
  }
}

// The smallest multiple of each distance from 0 to 7 that is at least 4, and at least 8.
constexpr uint8_t kPeriodOf4[8] = {0, 4, 4, 6, 4, 5, 6, 7};
constexpr uint8_t kPeriodOf8[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// A match at distance 2 to 15, which repeats its last distance bytes: a copy from a whole number
// of periods back gives the same bytes, and from 8 bytes back or more each 8-byte step reads only
// bytes already final. Requires room for length + 15 bytes.
SFX_HOT void copy_short_distance(OutputBytes to, uint32_t distance, uint32_t length) {
  uint32_t done = 0;
  if (distance < 8) {
    const OutputBytes from = to - distance;
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = from[3];
    uint32_t four;
    __builtin_memcpy(&four, to + 4 - kPeriodOf4[distance], 4);
    __builtin_memcpy(to + 4, &four, 4);
    done = 8;
    distance = kPeriodOf8[distance];
  }
  for (; done < length; done += 8) copy_8(to + done, to + done - distance);
}

// Each turn copies a literal run whose value is already decoded, then decodes the match after it
// and the next run's value, the match's length and that value with one lookup where they fit.
SFX_HOT bool decode_commands_fast(BitWindow& window, const TableRegion& tables,
                                  OutputBytes output_buffer, uint32_t commands_left,
                                  uint16_t& chunk_out_pos) {
  const LookupTables& lookups = lookup_tables;
  const PairTable& pairs = pair_table;
  const WindowBytes input_window = window.input_window;
  const uint32_t window_end =
      window.last_word_start == kAnyWordStart ? kWrappingWindowEnd : window.last_word_start;
  const uint32_t input_limit = window_end - kFastInputMargin;
  BitBuffer buffer;
  buffer_from_window(buffer, window);
  uint32_t out_pos = chunk_out_pos;
  uint32_t run = 0, distance = 0, length = 0;
  Stage stage = kAtCommand;
  if (__builtin_expect(buffer.next > input_limit, 0)) goto exact;
  refill(buffer, input_window);
  if (!lookup_value(buffer, lookups.run_table, tables.run_table, run)) return false;
  for (;;) {
    if (__builtin_expect(buffer.next > input_limit, 0)) {
      stage = kAtLiteral;
      goto exact;
    }
    if (run != 0) {
      const uint32_t in_pos = format_in_pos(buffer);
      if (__builtin_expect(in_pos + run > input_limit, 0)) {
        stage = kAtLiteral;
        goto exact;
      }
      if (__builtin_expect(out_pos + run <= kFastOutputEnd, 1)) {
        copy_fast(output_buffer + out_pos, input_window + in_pos, run);
      } else {
        // Near the end of output_buffer: the exact copy, which stops short of offset 65,535.
        SFX_STREAM_CHECK(run <= kLastOutputPos - out_pos);
        copy_literal_run(output_buffer, static_cast<uint16_t>(out_pos), input_window,
                         static_cast<uint16_t>(in_pos), static_cast<uint16_t>(run));
      }
      out_pos += run;
      // Re-synchronise: the bits still owed, then the words behind the literal bytes.
      const uint32_t spare_bits = buffer.count & 15;
      const uint32_t word_at = in_pos + run;
      buffer.bits = (buffer.bits & ((uint64_t{1} << spare_bits) - 1)) |
                    (load_64(input_window, word_at) << spare_bits);
      buffer.count = spare_bits + 48;
      buffer.next = word_at + 6;
    }
    if (--commands_left == 0) break;
    refill(buffer, input_window);
    if (!lookup_value(buffer, lookups.distance_table, tables.distance_table, distance)) {
      return false;
    }
    // A distance takes 29 bits at most and a pair 10, so the refill before the distance leaves
    // enough for the pair lookup.
    const uint32_t pair = pairs.slots[buffer.bits & pairs.index_mask];
    if (__builtin_expect(pair & kPairSlot, 1)) {
      const uint32_t take = (pair >> 26) & 0x1F;
      length = (pair >> kPairValueBits) & ((uint32_t{1} << kPairValueBits) - 1);
      run = pair & ((uint32_t{1} << kPairValueBits) - 1);
      buffer.bits >>= take;
      buffer.count -= take;
    } else {
      refill(buffer, input_window);
      if (!lookup_value(buffer, lookups.length_table, tables.length_table, length)) return false;
      refill(buffer, input_window);
      if (!lookup_value(buffer, lookups.run_table, tables.run_table, run)) return false;
    }
    distance += 1;
    length += 2;
    // A match never reaches before the block's first byte of output.
    SFX_STREAM_CHECK(distance <= out_pos);
    if (__builtin_expect(out_pos + length > kFastOutputEnd, 0)) {
      SFX_STREAM_CHECK(length <= kLastOutputPos - out_pos);
      copy_match(output_buffer, static_cast<uint16_t>(out_pos), static_cast<uint16_t>(distance),
                 static_cast<uint16_t>(length));
    } else if (__builtin_expect(distance >= kWideStepBytes, 1)) {
      copy_fast(output_buffer + out_pos, output_buffer + out_pos - distance, length);
    } else if (distance == 1) {
      repeat_byte(output_buffer + out_pos, output_buffer[out_pos - 1], length);
    } else {
      copy_short_distance(output_buffer + out_pos, distance, length);
    }
    out_pos += length;
  }
  buffer_to_window(window, buffer);
  chunk_out_pos = static_cast<uint16_t>(out_pos);
  return true;

exact:
  buffer_to_window(window, buffer);
  return finish_commands_exact(window, tables, output_buffer, out_pos, commands_left, stage, run,
                               chunk_out_pos);
}

// ---- One chunk -------------------------------------------------------------------------------

// build_table with the lookup derived: the same bits taken at the same points, the same entries in
// the same order, placed by counting the lengths instead of one pass per length.
// Then lookup is derived from the entries, unless the definition was the empty one that keeps the
// previous chunk's table (redefined then says so).
__attribute__((noinline)) bool build_tables(BitWindow& window, HuffmanTable& table,
                                            LookupTable& lookup, bool& redefined) {
  uint32_t count;
  if (!take_bits(window, kTableCountBits, count)) return false;
  redefined = count != 0;
  if (count == 0) return true;
  SFX_STREAM_CHECK(count <= kMaxTableEntries);

  // Up to four lengths per take: a take of 16 bits or less loads the words of the takes it joins.
  uint8_t lengths[kMaxTableEntries];
  uint32_t per_length[kMaxCodeLength + 1] = {};
  for (uint32_t s = 0; s < count; s += 4) {
    const uint32_t in_take = count - s < 4 ? count - s : 4;
    uint32_t taken;
    if (!take_bits(window, in_take * kCodeLengthBits, taken)) return false;
    for (uint32_t i = 0; i < in_take; ++i) {
      const uint32_t length = (taken >> (i * kCodeLengthBits)) & 0xF;
      lengths[s + i] = static_cast<uint8_t>(length);
      ++per_length[length];
    }
  }

  // Where each length's codes begin, in the entries and in the code space; the code space is
  // counted modulo 65,536 as in build_table, so overfull lengths wrap the same way.
  uint32_t next_entry[kMaxCodeLength + 1];
  uint32_t next_code[kMaxCodeLength + 1];
  uint32_t entry_count = 0, code = 0;
#pragma GCC unroll 1  // fifteen short steps: not worth the stub's bytes unrolled
  for (uint32_t length = 1; length <= kMaxCodeLength; ++length) {
    next_entry[length] = entry_count;
    next_code[length] = code;
    entry_count += per_length[length];
    code += per_length[length] << (16 - length);
  }
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t length = lengths[s];
    if (length == 0) continue;
    HuffmanEntry& entry = table.entries[next_entry[length]++];
    entry.mask = static_cast<uint16_t>((1u << length) - 1);
    entry.code = reverse_16(static_cast<uint16_t>(next_code[length]));
    entry.code_length = static_cast<uint8_t>(length);
    entry.symbol = static_cast<uint8_t>(s);
    next_code[length] += uint32_t{1} << (16 - length);
  }
  table.entry_count = static_cast<uint8_t>(entry_count);
  build_lookup(lookup, table, code <= 0x10000);
  return true;
}

// The chunk's three tables, its command count and the pair table for them: the same work for
// both forms, so it is built once, without BMI2, rather than into each.
__attribute__((noinline)) bool read_chunk_head(BitWindow& window, TableRegion& tables,
                                               uint32_t& commands_left) {
  bool run_redefined, distance_redefined, length_redefined;
  if (!build_tables(window, tables.run_table, lookup_tables.run_table, run_redefined)) return false;
  if (!build_tables(window, tables.distance_table, lookup_tables.distance_table,
                    distance_redefined)) {
    return false;
  }
  if (!build_tables(window, tables.length_table, lookup_tables.length_table, length_redefined)) {
    return false;
  }
  if (!take_bits(window, kCommandCountBits, commands_left)) return false;
  SFX_STREAM_CHECK(commands_left != 0);
  const uint32_t pair_bits =
      pair_bits_for(lookup_tables.length_table, lookup_tables.run_table, commands_left);
  if (run_redefined || length_redefined || pair_bits != pair_table.index_bits) {
    build_pairs(pair_table, lookup_tables.length_table, lookup_tables.run_table, pair_bits);
  }
  return true;
}

SFX_HOT bool decode_chunk_fast(BitWindow& window, TableRegion& tables, OutputBytes output_buffer,
                               uint16_t& out_pos) {
  uint32_t commands_left;
  if (!read_chunk_head(window, tables, commands_left)) return false;
  return decode_commands_fast(window, tables, output_buffer, commands_left, out_pos);
}

// The two forms of the chunk decoder: one body, compiled with and without BMI2.
__attribute__((noinline)) bool decode_chunk_plain(BitWindow& window, TableRegion& tables,
                                                  OutputBytes output_buffer, uint16_t& out_pos) {
  return decode_chunk_fast(window, tables, output_buffer, out_pos);
}

// The command loop's speed moves by some 2% with where it falls in a 64-byte line. The BMI2 form,
// which every recent x86-64 runs, starts on a line, wherever the code before it ends: there its
// loop measured fastest of the four places a function can start.
SFX_BMI2 __attribute__((noinline, aligned(64))) bool decode_chunk_bmi2(BitWindow& window,
                                                                       TableRegion& tables,
                                                                       OutputBytes output_buffer,
                                                                       uint16_t& out_pos) {
  return decode_chunk_fast(window, tables, output_buffer, out_pos);
}

// The form for the block being decoded, set by decode_chunks_fast: a flag read once per chunk
// instead of a template parameter, so that the chunk loop is built once for both forms.
bool chunks_with_bmi2;

bool decode_chunk_chosen(BitWindow& window, TableRegion& tables, OutputBytes output_buffer,
                         uint16_t& out_pos) {
  return chunks_with_bmi2 ? decode_chunk_bmi2(window, tables, output_buffer, out_pos)
                          : decode_chunk_plain(window, tables, output_buffer, out_pos);
}

// ---- The chunk loop --------------------------------------------------------------------------

// Empties the lookup tables as forget_table empties the tables they are derived from.
void forget_lookups() {
  LookupTable* const empty[] = {&lookup_tables.run_table, &lookup_tables.distance_table,
                                &lookup_tables.length_table};
  for (LookupTable* lookup : empty) {
    lookup->index_mask = 1;  // what build_lookup derives from an empty table
    lookup->long_from = 0;
    lookup->slots[0] = kScanSlot;
    lookup->slots[1] = kScanSlot;
  }
  pair_table.index_mask = 0;  // what build_pairs gives for no index bits
  pair_table.index_bits = 0;
  pair_table.slots[0] = 0;
}

}  // namespace

UnpackResult decode_chunks_fast(StreamState& state, bool bmi2) {
  forget_lookups();
  chunks_with_bmi2 = bmi2;
  return decode_chunks_with<decode_chunk_chosen>(state);
}

UnpackResult (*linked_reference_decoder)(StreamState& state) = nullptr;

UnpackResult decode_chunks(StreamState& state) {
  switch (current_unpack_paths().decoder) {
    case kDecoderReference:
      if (linked_reference_decoder != nullptr) return linked_reference_decoder(state);
      break;
    case kDecoderFastBmi2:
      return decode_chunks_fast(state, true);
    case kDecoderFast:
      break;
  }
  return decode_chunks_fast(state, false);
}
