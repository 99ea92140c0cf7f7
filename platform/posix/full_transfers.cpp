// The transfers of full_transfers.h over read(2) and write(2).
#include "platform/posix/full_transfers.h"

#include <errno.h>
#include <unistd.h>

CountResult read_fully(int fd, uint8_t* target, uint32_t count) {
  uint32_t moved = 0;
  while (moved < count) {
    ssize_t got = read(fd, target + moved, count - moved);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return as_count(moved, true);
    // End of file is no error: a read that starts there returns count 0 with the failure flag
    // clear.
    if (got == 0) break;
    moved += static_cast<uint32_t>(got);
  }
  return as_count(moved, false);
}

CountResult write_fully(int fd, const uint8_t* source, uint32_t count) {
  uint32_t moved = 0;
  while (moved < count) {
    ssize_t put = write(fd, source + moved, count - moved);
    if (put < 0 && errno == EINTR) continue;
    // Unlike a read's 0, a write that takes nothing counts as an error, since retrying it could
    // loop forever without progress.
    if (put <= 0) return as_count(moved, true);
    moved += static_cast<uint32_t>(put);
  }
  return as_count(moved, false);
}
