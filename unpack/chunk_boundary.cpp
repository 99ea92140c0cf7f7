// The two steps between chunks: refilling the input window and flushing finished output.
#include "unpack/block_io.h"
#include "unpack/method1_decoder.h"
#include "unpack/region_copy.h"

UnpackResult refill_input(StreamState& state) {
  // The bytes from the read-ahead word to the end of the window's used part.
  const uint16_t held = static_cast<uint16_t>(kWindowUsedBytes - state.in_pos);
  if (held >= kHistoryBytes || state.remaining == 0) return unpack_success();
  move_to_front(state.input_window, state.in_pos, held);
  state.in_pos = held;
  if (read_block_bytes(state).failed) return unpack_failure(kReadFailed);
  state.in_pos = 0;
  return unpack_success();
}

UnpackResult flush_output(StreamState& state) {
  if (state.out_pos < kFlushThreshold) return unpack_success();
  const uint16_t finished = static_cast<uint16_t>(state.out_pos - kHistoryBytes);
  if (!write_out_bytes(state, kFromOutputBuffer, finished)) {
    return unpack_failure(kWriteFailed);
  }
  move_to_front(state.output_buffer, finished, kHistoryBytes);
  state.out_pos = kHistoryBytes;
  return unpack_success();
}
