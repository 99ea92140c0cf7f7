// Reading ahead in the archive: the core's many small reads of its own file served from a buffer.
//
// Each entry costs the core a seek, then a read of its block header (8 bytes, and 10 more for a
// compressed block), then reads of its packed bytes, a few KB for most files. Passed to the host
// one by one, that is a seek and three reads per file. The handle that reads ahead keeps its
// position itself: a seek is only noted, and the window's small requests are served from a
// buffer that one read of the file fills. The host's own file position follows the buffer, so
// reading on through the archive needs no seek at all.
//
// What a request returns does not change: its bytes are the file's bytes at the position it
// names, a short count still means that the file ended or failed there, and an error is still
// reported as one. The buffer holds the bytes of a regular file as they were read, and is
// dropped with its handle. That is sound only for a file nobody writes while it is read: the
// archive is the running program's own file, which the host refuses to open for writing or to
// truncate while it runs (ETXTBSY), and the core opens no other file for reading.
#ifndef SELFEXTRACT_PLATFORM_POSIX_READ_AHEAD_H_
#define SELFEXTRACT_PLATFORM_POSIX_READ_AHEAD_H_

#include <stdint.h>

#include "platform/dos_services.h"

// A window request of this many bytes or more is read straight into the region, in one read of
// its own from its own position: the buffer would only add a copy. Tools that watch or fault a
// process's reads (the fault tests inject errors into the n-th read) thus see the core's large
// requests as the core made them.
constexpr uint32_t kReadAheadBytes = 32768;

// Makes fd, just opened for reading, the handle that reads ahead, when it is a regular file and
// no other handle reads ahead. A stale claim on the number fd (its earlier file was closed
// without dos_close) is dropped first.
void attach_read_ahead(int fd);

// Ends reading ahead for fd, if it did: it is being closed, or a new file got its number.
void detach_read_ahead(int fd);

bool reads_ahead(int fd);

// dos_seek for the handle that reads ahead; the same positions as dos_seek gives any handle.
void seek_ahead(SeekOrigin origin, int32_t offset);

enum ReadKind : uint8_t {
  kReadDirect,    // straight from the file at the position, as read_fully would
  kReadGathered,  // served from the buffer where the request is small
};

// Reads up to count bytes (at most 65,535) into target from the position of the handle that
// reads ahead, and moves the position past them, with the results of read_fully.
CountResult read_ahead(uint8_t* target, uint32_t count, ReadKind kind);

#endif  // SELFEXTRACT_PLATFORM_POSIX_READ_AHEAD_H_
