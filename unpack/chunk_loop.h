// The loop over a block's chunks, the same for every form of the decoder: each chunk is decoded
// by the form's own chunk decoder, and between chunks the bit window comes to rest in StreamState
// while the input window is refilled and finished output flushed.
#ifndef SELFEXTRACT_UNPACK_CHUNK_LOOP_H_
#define SELFEXTRACT_UNPACK_CHUNK_LOOP_H_

#include <stdint.h>

#include "platform/dos_services.h"
#include "unpack/bit_window.h"
#include "unpack/huffman_table.h"
#include "unpack/method1_decoder.h"
#include "unpack/stream_state.h"

// Reads one chunk from window (its three table definitions, its command count and its commands)
// into output_buffer from out_pos on, and advances out_pos. Gives false for a damaged stream.
// A form may keep data of its own beside the tables, which it must forget before the loop starts.
typedef bool (*ChunkDecoder)(BitWindow& window, TableRegion& tables, OutputBytes output_buffer,
                             uint16_t& out_pos);

// decode_chunks with decode_chunk for each chunk (as method1_decoder.h documents decode_chunks).
template <ChunkDecoder decode_chunk>
inline UnpackResult decode_chunks_with(StreamState& state) {
  // A damaged stream is reported as kPackedCrcMismatch, whose status word is " CRC".
  const UnpackResult damaged = unpack_failure(kPackedCrcMismatch);
  TableRegion& tables = *state.table_region;
  // A block never uses a table that an earlier block built.
  forget_table(tables.run_table);
  forget_table(tables.distance_table);
  forget_table(tables.length_table);

  // The stream's first window is a window at rest at the first word, no bits owed; the two bits
  // that lead the stream are dropped.
  SELFEXTRACT_SINGLE_INSTANCE BitWindow window;
  state.bit_lo = 0;
  state.spare_bits = 0;
  load_bit_window(window, state);
  if (take_bits_or_fail(window, kSkippedLeadBits) == kTakeFailed) return damaged;

  do {
    uint16_t out_pos = state.out_pos;
    if (!decode_chunk(window, tables, state.output_buffer, out_pos)) return damaged;
    state.out_pos = out_pos;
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

#endif  // SELFEXTRACT_UNPACK_CHUNK_LOOP_H_
