// The packed block reader: the block header, then a stored copy, a raw copy of a compressed block,
// or decoding followed by the two CRC verdicts.
#include "unpack/block_io.h"
#include "unpack/crc16.h"
#include "unpack/method1_decoder.h"
#include "unpack/stream_state.h"

namespace {

constexpr uint8_t kMethodStored = 0;
constexpr uint8_t kMethodCompressed = 1;
constexpr uint16_t kCompressedHeaderRest = kCompressedHeaderBytes - kStoredHeaderBytes;

// Header fields, big-endian, at their offsets in input_window.
constexpr uint16_t kMethodAt = 3;
constexpr uint16_t kUnpackedSizeAt = 4;
constexpr uint16_t kPackedSizeAt = 8;
constexpr uint16_t kUnpackedCrcAt = 12;
constexpr uint16_t kPackedCrcAt = 14;
constexpr uint16_t kChunkCountAt = 17;  // the byte at 16 is skipped: any value is accepted

// The count bytes at at, most significant first.
uint32_t big_endian(WindowBytes window, uint16_t at, uint16_t count) {
  uint32_t value = 0;
  for (uint16_t end = static_cast<uint16_t>(at + count); at != end; ++at) {
    value = value << 8 | window[at];
  }
  return value;
}

// Copies the rest of the block, remaining bytes, from the archive to the output file in pieces of
// up to 61,440 bytes, each written straight from input_window where the read put it.
UnpackResult copy_through(StreamState& state) {
  for (;;) {
    state.in_pos = 0;
    CountResult read = read_block_bytes(state);
    if (read.failed) return unpack_failure(kReadFailed);
    if (read.count == 0) return unpack_success();
    if (!write_out_bytes(state, kFromInputWindow, read.count)) return unpack_failure(kWriteFailed);
  }
}

}  // namespace

UnpackResult unpack_block(FileHandle in_handle, FileHandle out_handle, WindowBytes input_window,
                          OutputBytes output_buffer, TableRegion* table_region,
                          uint16_t keep_packed) {
  SELFEXTRACT_SINGLE_INSTANCE StreamState state;  // one block is unpacked at a time
  state.in_handle = in_handle;
  state.out_handle = out_handle;
#if defined(SELFEXTRACT_DOS)
  (void)output_buffer;  // the same region as StreamState's constant
#else
  state.input_window = input_window;
  state.output_buffer = output_buffer;
  state.table_region = table_region;
#endif
  // Every other field is set on each path before it is read.
  state.unpacked_crc = 0;
  state.packed_crc = 0;
  build_crc_table(*table_region);

  // ---- Header --------------------------------------------------------------------------------
  state.remaining = kStoredHeaderBytes;
  state.in_pos = 0;
  if (read_block_bytes(state).failed) return unpack_failure(kReadFailed);
  const uint8_t method = input_window[kMethodAt];
  if (input_window[0] != 'Q' || input_window[1] != 'V' || input_window[2] != 'X' ||
      (method != kMethodStored && method != kMethodCompressed)) {
    return unpack_failure(kBadSignature);
  }
  state.unpacked_size = big_endian(input_window, kUnpackedSizeAt, 4);

  // ---- Stored copy: no CRC is compared, and keep_packed makes no difference ------------------
  if (method == kMethodStored) {
    state.remaining = state.unpacked_size;
    return copy_through(state);
  }

  state.remaining = kCompressedHeaderRest;
  state.in_pos = kStoredHeaderBytes;
  if (read_block_bytes(state).failed) return unpack_failure(kReadFailed);
  state.remaining = big_endian(input_window, kPackedSizeAt, 4);

  // ---- Raw copy: the block as the archive holds it, header included, CRCs not compared -------
  if (keep_packed) {
    if (!write_out_bytes(state, kFromInputWindow, kCompressedHeaderBytes)) {
      return unpack_failure(kWriteFailed);
    }
    return copy_through(state);
  }

  // ---- Decoding ------------------------------------------------------------------------------
  state.packed_crc = 0;
  state.unpacked_crc = 0;
  state.expected_unpacked_crc = static_cast<uint16_t>(big_endian(input_window, kUnpackedCrcAt, 2));
  state.expected_packed_crc = static_cast<uint16_t>(big_endian(input_window, kPackedCrcAt, 2));
  state.chunks_left = input_window[kChunkCountAt];
  state.in_pos = 0;
  if (read_block_bytes(state).failed) return unpack_failure(kReadFailed);
  state.out_pos = 0;
  UnpackResult decoded = decode_chunks(state);
  if (!decoded.ok) return decoded;

  // ---- Final write and verdicts: the complete output is in the file before either CRC is judged
  if (!write_out_bytes(state, kFromOutputBuffer, state.out_pos)) {
    return unpack_failure(kWriteFailed);
  }
  if (state.packed_crc != state.expected_packed_crc) return unpack_failure(kPackedCrcMismatch);
  if (state.unpacked_crc != state.expected_unpacked_crc) {
    return unpack_failure(kUnpackedCrcMismatch);
  }
  return unpack_success();
}
