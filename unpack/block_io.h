// Checksummed block I/O: every byte of a block that comes from the archive or goes to the output
// file passes through these two operations, which fold it into packed_crc or unpacked_crc.
//
// A failed transfer abandons the block. The operations report it to their caller, which hands it
// straight up to unpack_block; after a failure nothing more is read, written, folded or compared.
#ifndef SELFEXTRACT_UNPACK_BLOCK_IO_H_
#define SELFEXTRACT_UNPACK_BLOCK_IO_H_

#include <stdint.h>

#include "platform/dos_services.h"
#include "unpack/stream_state.h"

// Reads the next stretch of the block into input_window at in_pos, as one read request of
// min(61,440 - in_pos, remaining) bytes, lowers remaining by that count, folds the bytes into
// packed_crc, and gives the count (0 to 61,440) with failed false. When that count is 0 it makes
// no request and changes nothing. in_pos does not move: the caller decides where the next read
// lands. Requires in_pos <= 61,440 and crc_table built.
// When the request reports an error or delivers fewer bytes than asked, gives failed true (the
// block is then read_failed); remaining and packed_crc are left as they were.
CountResult read_block_bytes(StreamState& state);

enum SourceRegion : uint8_t { kFromInputWindow, kFromOutputBuffer };

// Writes the first count bytes of the source region to out_handle as one write request (a count
// of 0 leaves the file unchanged) and folds them into unpacked_crc. Gives true on success; false
// when the request reports an error or accepts fewer bytes than asked (the block is then
// write_failed), with unpacked_crc left as it was and whatever part reached the file left there.
bool write_out_bytes(StreamState& state, SourceRegion source, uint16_t count);

#endif  // SELFEXTRACT_UNPACK_BLOCK_IO_H_
