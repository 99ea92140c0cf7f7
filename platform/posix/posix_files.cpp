// The file services of dos_services.h over POSIX calls: open, create, close, seek, read, write
// and make directory.
//
// A DOS handle is the host file descriptor itself. Every transfer moves as much of its request
// as the host allows (full_transfers.h). The first regular file opened for reading, which is the
// archive, reads ahead (read_ahead.h).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_services.h"
#include "platform/posix/full_transfers.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/read_ahead.h"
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

// Keeps offset + count inside the region whatever the caller passes.
uint32_t clamp_to_region(uint16_t offset, uint16_t count) {
  uint32_t room = kRegionBytes - offset;
  return count < room ? count : room;
}

CountResult read_into(FileHandle handle, uint8_t* target, uint32_t count, ReadKind kind) {
  if (reads_ahead(handle)) return read_ahead(target, count, kind);
  return read_fully(handle, target, count);
}

// A name that exists in no case is made with O_EXCL, which never opens what stands at the name,
// so a fresh file needs no more than its open.
int create_new(const char* host_path) {
  int fd;
  do fd = open(host_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A name that exists (or that appeared since it was looked up) is never followed as a symbolic
// link: an archive could otherwise write through a link that a previous entry or another user
// left in the destination. Such a link is removed and a plain file made in its place. O_NONBLOCK
// keeps a FIFO of that name from hanging the run; it is cleared again for the writes. Of the
// flags F_SETFL can change, the create sets no other, so setting none clears exactly that one.
int create_replacing(const char* host_path) {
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
  if (fd >= 0) fcntl(fd, F_SETFL, 0);
  return fd;
}

}  // namespace

HandleResult dos_open_read(const uint8_t* path) {
  char host_path[kHostPathBytes];
  if (map_dos_path(path, host_path, sizeof host_path) == kPathTooLong) return kNoHandle;
  int fd;
  do fd = open(host_path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  HandleResult opened = as_handle(fd);
  if (!opened.failed) attach_read_ahead(fd);
  return opened;
}

HandleResult dos_create(const uint8_t* path) {
  char host_path[kHostPathBytes];
  MappedPath mapped = map_dos_path(path, host_path, sizeof host_path);
  if (mapped == kPathTooLong) return kNoHandle;
  int fd = mapped == kPathNew ? create_new(host_path) : -1;
  if (fd < 0) fd = create_replacing(host_path);
  if (fd < 0) return kNoHandle;
  detach_read_ahead(fd);
  note_created_name(host_path);
  return as_handle(fd);
}

void dos_close(FileHandle handle) {
  detach_read_ahead(handle);
  close(handle);
}

// DOS measures an offset from the start as unsigned 32 bits, so the int32_t is taken as such.
// A position the host refuses (before the start of the file) becomes the end of the file, so
// that the next read comes up short, as DOS callers expect, instead of reading from wherever the
// previous request left the file.
void dos_seek(FileHandle handle, SeekOrigin origin, int32_t offset) {
  if (reads_ahead(handle)) {
    seek_ahead(origin, offset);
    return;
  }
  off_t moved = origin == kSeekFromStart
                    ? lseek(handle, static_cast<off_t>(static_cast<uint32_t>(offset)), SEEK_SET)
                    : lseek(handle, offset, SEEK_END);
  if (moved < 0) lseek(handle, 0, SEEK_END);
}

// The directory is read once, in three requests that each take what they need; only the window's
// requests, many and mostly small, gain from reading ahead.
CountResult dos_read_directory(FileHandle handle, uint16_t offset, uint16_t count) {
  return read_into(handle, dos_directory_buffer() + offset, clamp_to_region(offset, count),
                   kReadDirect);
}

CountResult dos_read_window(FileHandle handle, uint16_t offset, uint16_t count) {
  return read_into(handle, dos_input_window() + offset, clamp_to_region(offset, count),
                   kReadGathered);
}

CountResult dos_write_window(FileHandle handle, uint16_t count) {
  return write_fully(handle, dos_input_window(), count);
}

CountResult dos_write_output(FileHandle handle, uint16_t count) {
  return write_fully(handle, dos_output_buffer(), count);
}

// A path that exists already, in some case, would only make mkdir fail, which the core ignores.
void dos_make_directory(const uint8_t* path) {
  char host_path[kHostPathBytes];
  if (map_dos_path(path, host_path, sizeof host_path) != kPathNew) return;
  if (mkdir(host_path, 0777) == 0) note_made_folder(host_path);
}
