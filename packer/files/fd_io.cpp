// The retry loops behind the whole transfers.
#include "packer/files/fd_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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

FdTransfer copy_range(int from, uint64_t from_at, int to, uint64_t to_at, uint64_t count) {
  FdTransfer t;
  // In the kernel first: no copy through user space, and a shared extent where the file system
  // can. Some file systems, and files on two of them, refuse: those are copied by hand.
  while (t.bytes < count) {
    off_t in = static_cast<off_t>(from_at + t.bytes), out = static_cast<off_t>(to_at + t.bytes);
    ssize_t n = ::copy_file_range(from, &in, to, &out, count - t.bytes, 0);
    if (n > 0) {
      t.bytes += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      t.error = EIO;
      return t;
    }
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      t.error = errno;
      return t;
    }
    break;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(count - t.bytes, 1 << 20)));
  while (t.bytes < count) {
    std::span<uint8_t> piece(buffer.data(), std::min<uint64_t>(buffer.size(), count - t.bytes));
    FdTransfer read = pread_fully(from, piece, from_at + t.bytes);
    if (read.bytes != piece.size()) {
      t.error = read.error ? read.error : EIO;
      return t;
    }
    FdTransfer wrote = pwrite_fully(to, piece, to_at + t.bytes);
    if (wrote.error != 0) {
      t.error = wrote.error;
      return t;
    }
    t.bytes += piece.size();
  }
  return t;
}

}  // namespace sfx
