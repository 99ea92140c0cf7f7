// The method-1 decoder in its plain form: the commands of one chunk, decoded one take at a time.
//
// It is the real-mode stub's decoder, kept small, and on the host the reference that the
// table-driven form (host/) is tested against. The two builds run this same text; they differ only
// in the forms that bit_window.h (the window's register and its take) and region_copy.h (the copy
// loops) give them, and in the register width and inlining of stream_state.h.
//
// Why it is shaped this way:
// - The bit window and out_pos of a chunk live in locals (see bit_window.h), stored back into
//   StreamState only at the chunk's end, where the refill and the flush need them
//   (chunk_loop.h).
// - A literal run is copied in one piece straight from input_window; a match by a loop that keeps
//   the byte-by-byte meaning of an overlapping copy (region_copy.h).
// - Every limit that the stream could break is checked with SFX_STREAM_CHECK before the bytes it
//   governs are touched, and the failure is handed straight up; positions are 16-bit, so even a
//   stream that wraps round the window after its last byte stays inside the regions.
#include "unpack/method1_decoder.h"

#include "unpack/bit_window.h"
#include "unpack/chunk_loop.h"
#include "unpack/command_steps.h"
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
#include "unpack/host/host_decoder.h"
#endif
#include "unpack/huffman_table.h"
#include "unpack/stream_check.h"

namespace {

// Decodes commands_left commands (literal runs, with a match before each but the first) into
// output_buffer from out_pos on, which it advances.
bool decode_commands(BitWindow& window, const TableRegion& tables, OutputBytes output_buffer,
                     Reg16 commands_left, uint16_t& chunk_out_pos) {
  Reg16 out_pos = chunk_out_pos;
  for (;;) {
    uint32_t run;
    if (!decode_value(window, tables.run_table, run)) return false;
    // Most runs are empty; they take the same path, which then changes nothing.
    if (!copy_literals(window, output_buffer, out_pos, static_cast<Reg16>(run))) return false;
    out_pos += static_cast<Reg16>(run);
    if (--commands_left == 0) break;

    uint32_t distance_value, length_value;
    if (!decode_value(window, tables.distance_table, distance_value)) return false;
    if (!decode_value(window, tables.length_table, length_value)) return false;
    const Reg16 distance = static_cast<Reg16>(distance_value + 1);
    const Reg16 length = static_cast<Reg16>(length_value + 2);
    if (!copy_match_checked(output_buffer, out_pos, distance, length)) return false;
    out_pos += length;
  }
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

}  // namespace

#if defined(SELFEXTRACT_COMPACT_UNPACK)
UnpackResult decode_chunks(StreamState& state) {
#else
// The host's decode_chunks (host/) runs the table-driven form; this one is built for size.
__attribute__((cold)) UnpackResult decode_chunks_reference(StreamState& state) {
#endif
  return decode_chunks_with<decode_chunk>(state);
}
