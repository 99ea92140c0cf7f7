// The read-ahead of read_ahead.h: one buffer, and the position kept in user space.
//
// Reads stay read(2) at the host's file position rather than pread(2), so that what watches the
// reads of the archive by that call sees them all; the host position is moved only when the next
// read must start elsewhere.
#include "platform/posix/read_ahead.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/full_transfers.h"

namespace {

constexpr uint64_t kUnknownPosition = ~uint64_t{0};

// Invariant: while fd >= 0, buffer[0, length) are the file's bytes at [start, start + length).
// The record holds scalars only, so that it starts out as data rather than by a constructor.
struct ReadAhead {
  int fd;                  // -1: no handle reads ahead
  uint64_t position;       // where the next request reads, as the core sees the file
  uint64_t host_position;  // the host's file position of fd, or kUnknownPosition
  uint64_t start;
  uint32_t length;
};
ReadAhead ahead = {-1, 0, 0, 0, 0};
alignas(64) uint8_t buffer[kReadAheadBytes];

bool holds(uint64_t position, uint32_t count) {
  return position >= ahead.start && position + count <= ahead.start + ahead.length;
}

// Makes the host's file position the core's, so that the next read(2) starts there.
bool move_host_position() {
  if (ahead.host_position == ahead.position) return true;
  if (lseek(ahead.fd, static_cast<off_t>(ahead.position), SEEK_SET) < 0) {
    ahead.host_position = kUnknownPosition;
    return false;
  }
  ahead.host_position = ahead.position;
  return true;
}

CountResult read_direct(uint8_t* target, uint32_t count) {
  if (!move_host_position()) return as_count(0, true);
  CountResult got = read_fully(ahead.fd, target, count);
  // A read that fails moves nothing, so the position stands after the bytes that did arrive.
  uint32_t moved = got.failed ? 0 : got.count;
  ahead.position += moved;
  ahead.host_position += moved;
  return got;
}

CountResult read_gathered(uint8_t* target, uint32_t count) {
  uint32_t moved = 0;
  for (;;) {
    if (ahead.position >= ahead.start && ahead.position < ahead.start + ahead.length) {
      uint32_t held = static_cast<uint32_t>(ahead.start + ahead.length - ahead.position);
      uint32_t take = count - moved < held ? count - moved : held;
      memcpy(target + moved, buffer + (ahead.position - ahead.start), take);
      moved += take;
      ahead.position += take;
    }
    if (moved == count) return as_count(moved, false);
    // The buffer ends before the request does: fill it again from where the request goes on.
    if (!move_host_position()) return as_count(moved, true);
    ahead.start = ahead.position;
    ahead.length = 0;
    ssize_t got;
    do got = read(ahead.fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    if (got < 0) return as_count(moved, true);
    if (got == 0) return as_count(moved, false);  // the end of the file
    ahead.length = static_cast<uint32_t>(got);
    ahead.host_position += ahead.length;
  }
}

}  // namespace

void attach_read_ahead(int fd) {
  detach_read_ahead(fd);
  struct stat info;
  if (ahead.fd >= 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  ahead.fd = fd;
  ahead.position = 0;
  ahead.host_position = 0;
  ahead.start = 0;
  ahead.length = 0;
}

void detach_read_ahead(int fd) {
  if (fd == ahead.fd) ahead.fd = -1;
}

bool reads_ahead(int fd) {
  return fd >= 0 && fd == ahead.fd;
}

// From the start, every offset is a position (DOS takes it as unsigned 32 bits), so noting it is
// all a seek does. From the end, the host knows the file's size: a position before the start
// becomes the end of the file, so that the next read comes up short.
void seek_ahead(SeekOrigin origin, int32_t offset) {
  if (origin == kSeekFromStart) {
    ahead.position = static_cast<uint32_t>(offset);
    return;
  }
  off_t moved = lseek(ahead.fd, offset, SEEK_END);
  if (moved < 0) moved = lseek(ahead.fd, 0, SEEK_END);
  if (moved < 0) {
    ahead.host_position = kUnknownPosition;
    return;
  }
  ahead.position = static_cast<uint64_t>(moved);
  ahead.host_position = ahead.position;
}

CountResult read_ahead(uint8_t* target, uint32_t count, ReadKind kind) {
  if (kind == kReadDirect || (count >= kReadAheadBytes && !holds(ahead.position, count))) {
    return read_direct(target, count);
  }
  return read_gathered(target, count);
}
