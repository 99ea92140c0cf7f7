// The method-1 decoder: the chunk loop and the commands of one chunk.
//
// Why it is shaped this way:
// - The bit window, in_pos and out_pos of a chunk live in locals (see bit_window.h), stored back
//   into StreamState only at the chunk's end, where the refill and the flush need them.
// - A literal run is copied in one piece straight from input_window; a match by a loop that keeps
//   the byte-by-byte meaning of an overlapping copy (region_copy.h).
// - Every limit that the stream could break is checked with SFX_STREAM_CHECK before the bytes it
//   governs are touched, and the failure is handed straight up; positions are 16-bit, so even a
//   stream that wraps round the window after its last byte stays inside the regions.
#include "unpack/method1_decoder.h"

#include "unpack/bit_window.h"
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
#include "unpack/host/host_decoder.h"
#endif
#include "unpack/huffman_table.h"
#include "unpack/region_copy.h"
#include "unpack/stream_check.h"

namespace {

constexpr uint32_t kCommandCountBits = 16;
constexpr uint16_t kLastOutputPos = 0xFFFF;  // the byte at 65,535 is never written
constexpr uint32_t kSkippedLeadBits = 2;
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
// The fast paths' bounds: a literal run that ends (with the word behind it) by 61,438, and output
// that ends at least one wide step before the region's end, meet every limit of the exact paths.
constexpr int32_t kFastLiteralEnd = kLastWordStart;
constexpr int32_t kFastOutputEnd = kLastOutputPos - kWideStepBytes;
#endif

// ---- Literal runs ----------------------------------------------------------------------------

// Copies run bytes (0 or more) from the read-ahead word on and re-synchronises the bit window
// behind them; a run of 0 copies nothing and leaves the window as it was. Requires
// run <= 65,535 - out_pos.
inline bool copy_literals(BitWindow& window, OutputBytes output_buffer, Reg16 out_pos, Reg16 run) {
  const uint16_t in_pos = window_in_pos(window);
  const uint32_t spare_bits = window_spare_bits(window);
  // While block bytes remain unread, in_pos is at most 61,438, and neither a literal byte nor
  // the word behind the run may reach offset 61,440: the word's check covers both.
#if defined(SELFEXTRACT_COMPACT_UNPACK)
  // Past that, only once all are read, a run may wrap round the window past offset 65,535; the
  // compact copy's reads wrap by themselves.
  if (run > static_cast<Reg16>(window.last_word_start - in_pos)) {
    SFX_STREAM_CHECK(window.last_word_start == kAnyWordStart);
  }
  copy_literal_run(output_buffer, static_cast<uint16_t>(out_pos), window.input_window, in_pos,
                   static_cast<uint16_t>(run));
#else
  if (__builtin_expect(run <= static_cast<Reg16>(window.last_word_start - in_pos), 1)) {
    copy_literal_run(output_buffer, static_cast<uint16_t>(out_pos), window.input_window, in_pos,
                     static_cast<uint16_t>(run));
  } else {
    // Once all are read, this is a run that wraps round the window past offset 65,535.
    SFX_STREAM_CHECK(window.last_word_start == kAnyWordStart);
    const uint16_t first_part = static_cast<uint16_t>(0 - in_pos);  // in_pos is not 0 here
    copy_literal_run(output_buffer, static_cast<uint16_t>(out_pos), window.input_window, in_pos,
                     first_part);
    copy_literal_run(output_buffer, static_cast<uint16_t>(out_pos + first_part),
                     window.input_window, 0, static_cast<uint16_t>(run - first_part));
  }
#endif
  synchronise_bit_window(window, static_cast<uint16_t>(in_pos + run), spare_bits);
  return true;
}

// ---- One chunk -------------------------------------------------------------------------------

// Decodes commands_left commands (literal runs, with a match before each but the first) into
// output_buffer from out_pos on, which it advances.
bool decode_commands(BitWindow& chunk_window, const TableRegion& tables, OutputBytes output_buffer,
                     Reg16 commands_left, uint16_t& chunk_out_pos) {
#if defined(SELFEXTRACT_COMPACT_UNPACK)
  BitWindow& window = chunk_window;  // the compact build keeps the window in memory anyway
#else
  BitWindow window;
  copy_bit_window(window, chunk_window);
#endif
  Reg16 out_pos = chunk_out_pos;
  for (;;) {
    uint32_t run;
    if (!decode_value(window, tables.run_table, run)) return false;
      // Most runs are empty; they take the same path, which then changes nothing.
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
    // A run that ends well inside both regions, as nearly all do, meets every limit, and its
    // wide steps have room; it is copied without the checks that the exact path makes.
    const uint16_t in_pos = window_in_pos(window);
    if (__builtin_expect(
            static_cast<int32_t>(run) <= kFastLiteralEnd - int32_t{in_pos} &&
                static_cast<int32_t>(run) <= kFastOutputEnd - static_cast<int32_t>(out_pos),
            1)) {
      copy_wide(output_buffer + out_pos, window.input_window + in_pos, run);
      synchronise_bit_window(window, static_cast<uint16_t>(in_pos + run),
                             window_spare_bits(window));
    } else
#endif
    {
      SFX_STREAM_CHECK(run <= static_cast<Reg16>(kLastOutputPos - out_pos));
      if (!copy_literals(window, output_buffer, out_pos, static_cast<Reg16>(run))) return false;
    }
    out_pos += static_cast<Reg16>(run);
    if (--commands_left == 0) break;

    uint32_t distance_value, length_value;
    if (!decode_value(window, tables.distance_table, distance_value)) return false;
    if (!decode_value(window, tables.length_table, length_value)) return false;
    const Reg16 distance = static_cast<Reg16>(distance_value + 1);
    const Reg16 length = static_cast<Reg16>(length_value + 2);
    // A match never reaches before the block's first byte of output, nor past offset 65,535.
    SFX_STREAM_CHECK(distance <= out_pos);
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
    if (__builtin_expect(
            distance >= kWideStepBytes &&
                static_cast<int32_t>(length) <= kFastOutputEnd - static_cast<int32_t>(out_pos),
            1)) {
      copy_wide(output_buffer + out_pos, output_buffer + out_pos - distance, length);
    } else
#endif
    {
      SFX_STREAM_CHECK(length <= static_cast<Reg16>(kLastOutputPos - out_pos));
      copy_match(output_buffer, static_cast<uint16_t>(out_pos), static_cast<uint16_t>(distance),
                 static_cast<uint16_t>(length));
    }
    out_pos += length;
  }
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  copy_bit_window(chunk_window, window);
#endif
  chunk_out_pos = static_cast<uint16_t>(out_pos);
  return true;
}

// Reads the chunk's three table definitions and command count and decodes its commands.
bool decode_chunk(BitWindow& window, TableRegion& tables, OutputBytes output_buffer,
                  uint16_t& out_pos) {
  if (!build_table(window, tables.run_table)) return false;
  if (!build_table(window, tables.distance_table)) return false;
  if (!build_table(window, tables.length_table)) return false;
  uint32_t commands_left;
  if (!take_bits(window, kCommandCountBits, commands_left)) return false;
  SFX_STREAM_CHECK(commands_left != 0);
  return decode_commands(window, tables, output_buffer, static_cast<Reg16>(commands_left), out_pos);
}

// Primes the bit window at the stream's first word, as a window at rest there with no bits
// owed, and drops the two bits that lead the stream.
bool start_stream(BitWindow& window, StreamState& state) {
  state.bit_lo = 0;
  state.spare_bits = 0;
  load_bit_window(window, state);
  uint32_t skipped;
  return take_bits(window, kSkippedLeadBits, skipped);
}

}  // namespace

// ---- The chunk loop --------------------------------------------------------------------------

#if defined(SELFEXTRACT_COMPACT_UNPACK)
UnpackResult decode_chunks(StreamState& state) {
#else
// The host's decode_chunks chooses between this loop and the table-driven one (host/), which is
// faster on every CPU; this one stays for comparison and is built for size.
__attribute__((cold)) UnpackResult decode_chunks_basic(StreamState& state) {
#endif
  // A damaged stream is reported as kPackedCrcMismatch, whose status word is " CRC".
  const UnpackResult damaged = unpack_failure(kPackedCrcMismatch);
  TableRegion& tables = *state.table_region;
  // A block never uses a table that an earlier block built.
  forget_table(tables.run_table);
  forget_table(tables.distance_table);
  forget_table(tables.length_table);

  SELFEXTRACT_SINGLE_INSTANCE BitWindow window;
  if (!start_stream(window, state)) return damaged;

  do {
    uint16_t out_pos = state.out_pos;
    if (!decode_chunk(window, tables, state.output_buffer, out_pos)) return damaged;
    state.out_pos = out_pos;
    state.commands_left = 0;
    store_bit_window(window, state);

    UnpackResult step = refill_input(state);
    if (!step.ok) return step;
    step = flush_output(state);
    if (!step.ok) return step;

    load_bit_window(window, state);
    // An 8-bit count: one that starts at 0 passes 255 after the first chunk and gives 256.
    state.chunks_left = static_cast<uint8_t>(state.chunks_left - 1);
  } while (state.chunks_left != 0);
  return unpack_success();
}
