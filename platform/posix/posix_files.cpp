// The file services of dos_services.h over POSIX calls: open, create, close, seek, read, write
// and make directory.
//
// A DOS handle is the host file descriptor itself. Every transfer moves as much of its request
// as the host allows: it retries on EINTR and goes on after a short count, and stops only at the
// end of the file or at an error, so a short count always means the file could give no more.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_services.h"
#include "platform/posix/host_paths.h"
#include "unpack/stream_state.h"

namespace {

constexpr HandleResult kNoHandle = {0, true};

HandleResult as_handle(int fd) {
  if (fd < 0) return kNoHandle;
  if (fd > 0xFFFF) {  // cannot be told to the core in 16 bits
    close(fd);
    return kNoHandle;
  }
  return HandleResult{static_cast<FileHandle>(fd), false};
}

// The failure flag is raised only when nothing moved: bytes that did reach the file or the
// region are reported as a short count, which every caller treats as the failure it is.
CountResult as_count(uint32_t moved, bool error) {
  return CountResult{static_cast<uint16_t>(moved), error && moved == 0};
}

// Keeps offset + count inside the region whatever the caller passes.
uint32_t clamp_to_region(uint16_t offset, uint16_t count) {
  uint32_t room = kRegionBytes - offset;
  return count < room ? count : room;
}

CountResult read_fully(FileHandle handle, uint8_t* target, uint32_t count) {
  uint32_t moved = 0;
  while (moved < count) {
    ssize_t got = read(handle, target + moved, count - moved);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return as_count(moved, true);
    if (got == 0) break;
    moved += static_cast<uint32_t>(got);
  }
  return as_count(moved, false);
}

CountResult write_fully(FileHandle handle, const uint8_t* source, uint32_t count) {
  uint32_t moved = 0;
  while (moved < count) {
    ssize_t put = write(handle, source + moved, count - moved);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return as_count(moved, true);
    moved += static_cast<uint32_t>(put);
  }
  return as_count(moved, false);
}

}  // namespace

HandleResult dos_open_read(const uint8_t* path) {
  char host_path[kHostPathBytes];
  if (!map_dos_path(path, host_path, sizeof host_path)) return kNoHandle;
  int fd;
  do fd = open(host_path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return as_handle(fd);
}

// The file's own name is never followed as a symbolic link: an archive could otherwise write
// through a link that a previous entry or another user left in the destination. Such a link is
// removed and a plain file made in its place. O_NONBLOCK keeps a FIFO of that name from hanging
// the run; it is cleared again for the writes.
HandleResult dos_create(const uint8_t* path) {
  char host_path[kHostPathBytes];
  if (!map_dos_path(path, host_path, sizeof host_path)) return kNoHandle;
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    fd = open(host_path, kFlags, 0666);
    if (fd >= 0) break;
    if (errno == ELOOP) {
      if (unlink(host_path) != 0 && errno != ENOENT) break;
    } else if (errno != EINTR) {
      break;
    }
  }
  if (fd < 0) return kNoHandle;
  int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  note_created_name(host_path);
  return as_handle(fd);
}

void dos_close(FileHandle handle) {
  close(handle);
}

// DOS measures an offset from the start as unsigned 32 bits, so the int32_t is taken as such.
// A position the host refuses (before the start of the file) becomes the end of the file, so
// that the next read comes up short, as DOS callers expect, instead of reading from wherever the
// previous request left the file.
void dos_seek(FileHandle handle, SeekOrigin origin, int32_t offset) {
  off_t moved = origin == kSeekFromStart
                    ? lseek(handle, static_cast<off_t>(static_cast<uint32_t>(offset)), SEEK_SET)
                    : lseek(handle, offset, SEEK_END);
  if (moved < 0) lseek(handle, 0, SEEK_END);
}

CountResult dos_read_directory(FileHandle handle, uint16_t offset, uint16_t count) {
  return read_fully(handle, dos_directory_buffer() + offset, clamp_to_region(offset, count));
}

CountResult dos_read_window(FileHandle handle, uint16_t offset, uint16_t count) {
  return read_fully(handle, dos_input_window() + offset, clamp_to_region(offset, count));
}

CountResult dos_write_window(FileHandle handle, uint16_t count) {
  return write_fully(handle, dos_input_window(), count);
}

CountResult dos_write_output(FileHandle handle, uint16_t count) {
  return write_fully(handle, dos_output_buffer(), count);
}

void dos_make_directory(const uint8_t* path) {
  char host_path[kHostPathBytes];
  if (!map_dos_path(path, host_path, sizeof host_path)) return;
  if (mkdir(host_path, 0777) == 0) note_created_name(host_path);
}
