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
#include "platform/host_regions.h"
#include "platform/posix/beneath_destination.h"
#include "platform/posix/destination_prefix.h"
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

// The archive's part of host_path (the mapping of dos_path) and the destination handle it is
// resolved from. base is -1 when dos_path is not below the destination, which no output path of
// the run can be, or when the destination cannot be opened.
struct BelowDestination {
  int base;
  char* relative;
};

BelowDestination below_destination(const uint8_t* dos_path, char* host_path) {
  PathSplit split = split_at_destination(dos_path);
  if (split.place != kBelowDestination) return BelowDestination{-1, nullptr};
  // A drive prefix belongs to the destination's bytes; the core puts none behind them.
  size_t drive = dos_drive_length(dos_path);
  size_t start = split.archive_start > drive ? split.archive_start - drive : 0;
  return BelowDestination{destination_handle(host_path, start), host_path + start};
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

// Output files are made below the destination only, never through a link in the archive's part
// of the path (beneath_destination.h).
HandleResult dos_create(const uint8_t* path) {
  char host_path[kHostPathBytes];
  MappedPath mapped = map_dos_path(path, host_path, sizeof host_path);
  if (mapped == kPathTooLong) return kNoHandle;
  BelowDestination below = below_destination(path, host_path);
  if (below.base < 0) return kNoHandle;
  int fd = open_output_beneath(below.base, below.relative, mapped == kPathNew);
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
  return read_into(handle, host_bytes(dos_directory_buffer()) + offset,
                   clamp_to_region(offset, count), kReadDirect);
}

CountResult dos_read_window(FileHandle handle, uint16_t offset, uint16_t count) {
  return read_into(handle, host_bytes(dos_input_window()) + offset, clamp_to_region(offset, count),
                   kReadGathered);
}

CountResult dos_write_window(FileHandle handle, uint16_t count) {
  return write_fully(handle, host_bytes(dos_input_window()), count);
}

CountResult dos_write_output(FileHandle handle, uint16_t count) {
  return write_fully(handle, host_bytes(dos_output_buffer()), count);
}

// A path that exists already, in some case, would only make mkdir fail, which the core ignores.
// The destination's own levels are made as the user named them; the archive's levels below it
// are made without passing a link.
void dos_make_directory(const uint8_t* path) {
  char host_path[kHostPathBytes];
  if (map_dos_path(path, host_path, sizeof host_path) != kPathNew) return;
  bool made;
  if (split_at_destination(path).place == kDestinationLevel) {
    made = mkdir(host_path, 0777) == 0;
  } else {
    BelowDestination below = below_destination(path, host_path);
    made = below.base >= 0 && make_folder_beneath(below.base, below.relative);
  }
  if (made) note_made_folder(host_path);
}
