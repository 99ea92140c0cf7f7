// The retry loops behind the whole transfers.
#include "packer/files/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace sfx {
namespace {

// Calls step(done) until `total` bytes have moved, the step moves none (the end of the file for
// a read), or it fails with anything but EINTR.
template <typename Step>
FdTransfer transfer_all(size_t total, Step step) {
  FdTransfer t;
  while (t.bytes < total) {
    ssize_t n = step(t.bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      t.error = errno;
      break;
    }
    if (n == 0) break;
    t.bytes += static_cast<size_t>(n);
  }
  return t;
}

// A write that moved nothing without an errno has failed all the same.
FdTransfer written(FdTransfer t, size_t total) {
  if (t.bytes < total && t.error == 0) t.error = EIO;
  return t;
}

}  // namespace

FdTransfer read_fully(int fd, std::span<uint8_t> into) {
  return transfer_all(
      into.size(), [&](size_t done) { return ::read(fd, into.data() + done, into.size() - done); });
}

FdTransfer pread_fully(int fd, std::span<uint8_t> into, uint64_t offset) {
  return transfer_all(into.size(), [&](size_t done) {
    return ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
  });
}

FdTransfer write_fully(int fd, std::span<const uint8_t> bytes) {
  return written(transfer_all(bytes.size(),
                              [&](size_t done) {
                                return ::write(fd, bytes.data() + done, bytes.size() - done);
                              }),
                 bytes.size());
}

FdTransfer pwrite_fully(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  return written(transfer_all(bytes.size(),
                              [&](size_t done) {
                                return ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                                static_cast<off_t>(offset + done));
                              }),
                 bytes.size());
}

}  // namespace sfx
