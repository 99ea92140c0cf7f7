// Reads and writes that move as much of a request as the host allows.
//
// A transfer retries on EINTR and goes on after a short count, and stops only at the end of the
// file or at an error, so a short count always means the file could give or take no more.
#ifndef SELFEXTRACT_PLATFORM_POSIX_FULL_TRANSFERS_H_
#define SELFEXTRACT_PLATFORM_POSIX_FULL_TRANSFERS_H_

#include <stdint.h>

#include "platform/dos_services.h"

// The count of a transfer that moved `moved` bytes and then met an error or not. The failure
// flag is raised only when nothing moved: bytes that did reach the file or the region are
// reported as a short count, which every caller treats as the failure it is.
inline CountResult as_count(uint32_t moved, bool error) {
  return CountResult{static_cast<uint16_t>(moved), error && moved == 0};
}

// Reads up to count bytes (at most 65,535) from fd at its file position into target.
CountResult read_fully(int fd, uint8_t* target, uint32_t count);

// Writes count bytes (at most 65,535) from source to fd.
CountResult write_fully(int fd, const uint8_t* source, uint32_t count);

#endif  // SELFEXTRACT_PLATFORM_POSIX_FULL_TRANSFERS_H_
