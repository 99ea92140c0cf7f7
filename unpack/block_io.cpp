// Checksummed block I/O: the bounded reads into input_window and the writes to the output file.
#include "unpack/block_io.h"

#include "unpack/crc16.h"

CountResult read_block_bytes(StreamState& state) {
  uint16_t count = static_cast<uint16_t>(kWindowUsedBytes - state.in_pos);
  // Over all 32 bits: a remaining of 65,536 or more never lowers the count.
  if (state.remaining < count) count = static_cast<uint16_t>(state.remaining);
  if (count == 0) return CountResult{0, false};
  CountResult read = dos_read_window(state.in_handle, state.in_pos, count);
  if (read.failed || read.count != count) return CountResult{0, true};
  state.remaining -= count;
  state.packed_crc =
      crc16_update(*state.table_region, state.packed_crc, state.input_window + state.in_pos, count);
  return CountResult{count, false};
}

bool write_out_bytes(StreamState& state, SourceRegion source, uint16_t count) {
  if (source == kFromInputWindow) {
    CountResult written = dos_write_window(state.out_handle, count);
    if (written.failed || written.count != count) return false;
    state.unpacked_crc =
        crc16_update(*state.table_region, state.unpacked_crc, state.input_window, count);
  } else {
    CountResult written = dos_write_output(state.out_handle, count);
    if (written.failed || written.count != count) return false;
    state.unpacked_crc =
        crc16_update(*state.table_region, state.unpacked_crc, state.output_buffer, count);
  }
  return true;
}
