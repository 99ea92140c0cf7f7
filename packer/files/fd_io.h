// Whole transfers on a file descriptor: the one place where interrupted calls (EINTR) and short
// transfers are dealt with, so that every reader and writer of sfxpack moves all its bytes or
// learns why not.
#ifndef SELFEXTRACT_PACKER_FD_IO_H_
#define SELFEXTRACT_PACKER_FD_IO_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx {

// How a transfer ended: the bytes it moved, and the errno of the failure that stopped it (0 when
// none did). A read that moved fewer bytes than asked with error 0 met the end of the file; a
// write moved all its bytes exactly when error is 0.
struct FdTransfer {
  size_t bytes = 0;
  int error = 0;
};

// Reads into all of `into` from the descriptor's position, or up to the end of the file.
FdTransfer read_fully(int fd, std::span<uint8_t> into);

// The same at offset, leaving the descriptor's position alone.
FdTransfer pread_fully(int fd, std::span<uint8_t> into, uint64_t offset);

// Writes all of bytes at the descriptor's position. A system that takes no byte without giving a
// reason counts as error EIO.
FdTransfer write_fully(int fd, std::span<const uint8_t> bytes);

// The same at offset, leaving the descriptor's position alone.
FdTransfer pwrite_fully(int fd, std::span<const uint8_t> bytes, uint64_t offset);

// Copies count bytes from offset from_at of from to offset to_at of to, in the kernel where it
// can. A source that ends early counts as error EIO.
FdTransfer copy_range(int from, uint64_t from_at, int to, uint64_t to_at, uint64_t count);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_FD_IO_H_
