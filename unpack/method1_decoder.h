// The method-1 decoder: chunk after chunk of literal runs and matches into output_buffer, with the
// input window refilled and finished output flushed between chunks.
#ifndef SELFEXTRACT_UNPACK_METHOD1_DECODER_H_
#define SELFEXTRACT_UNPACK_METHOD1_DECODER_H_

#include <stdint.h>

#include "unpack/stream_state.h"

// Decodes chunks_left chunks (256 when it is 0) of the stream in input_window into
// output_buffer. Requires both CRCs reset, chunks_left set, in_pos 0, out_pos 0 and the first
// min(packed_size, 61,440) stream bytes in the window from offset 0 (unpack_block's first fill).
// On success (ok true) the last out_pos bytes of output, not yet written, stand at the start of
// output_buffer; everything before them has been written by the flushes.
// On failure gives the block's result at once: kReadFailed or kWriteFailed from a refill or a
// flush, or kPackedCrcMismatch for a damaged stream; the file keeps what earlier flushes wrote.
UnpackResult decode_chunks(StreamState& state);

// After a chunk: when fewer than 32,768 bytes are held from in_pos to offset 61,440 and block
// bytes remain unread, moves the held bytes to the front of the window and reads more behind them;
// in_pos is then 0. The bit window is not touched. Fails with kReadFailed.
UnpackResult refill_input(StreamState& state);

// After refill_input: when out_pos is 49,152 or more, writes all but the last 32,768 bytes of
// output, moves those 32,768 to the front as history, and sets out_pos to 32,768. Fails with
// kWriteFailed.
UnpackResult flush_output(StreamState& state);

#endif  // SELFEXTRACT_UNPACK_METHOD1_DECODER_H_
