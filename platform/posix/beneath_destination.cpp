// The link-free resolution of beneath_destination.h: openat2 where the kernel has it, a walk of
// openat calls elsewhere, and the checks that decide whether a file at the name may be reused.
#include "platform/posix/beneath_destination.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/posix/host_paths.h"

namespace {

// ---- The destination's handle ------------------------------------------------------------------

// A destination is one word of the 127-byte command tail and a separator.
int destination_fd = -1;
char destination_path[128];
size_t destination_length;

// ---- One call of openat2, while the kernel has it ----------------------------------------------

bool kernel_resolves = true;

// Opens path below base with openat2. Returns false when the kernel gave no answer (no openat2,
// or a filter that refuses it): the caller then walks the levels itself, as from now on always.
bool open_in_kernel(int base, const char* path, int flags, mode_t mode, int* fd) {
  if (!kernel_resolves) return false;
  open_how how;
  memset(&how, 0, sizeof how);
  how.flags = static_cast<unsigned>(flags);
  how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long opened;
  do opened = syscall(SYS_openat2, base, path, &how, sizeof how);
  while (opened < 0 && errno == EINTR);
  if (opened < 0 && (errno == ENOSYS || errno == EPERM)) {
    kernel_resolves = false;  // if a file system refused (EPERM), the walk gives the same answer
    return false;
  }
  *fd = static_cast<int>(opened);
  return true;
}

// ---- Level by level ----------------------------------------------------------------------------

int open_retrying(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do fd = openat(folder, name, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

void close_keeping_errno(int fd) {
  int kept = errno;
  close(fd);
  errno = kept;
}

void close_level(int folder, int base) {
  if (folder != base) close_keeping_errno(folder);
}

// Opens each level of path[0, length) in turn below base, none of them a link. A path from the
// root and ".." are refused, as openat2 refuses to leave base; empty levels are stepped over.
int walk_levels(int base, char* path, size_t length) {
  if (path[0] == '/') {
    errno = EXDEV;
    return -1;
  }
  int folder = base;
  for (size_t start = 0; start < length;) {
    if (path[start] == '/') {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < length && path[end] != '/') ++end;
    char kept = path[end];
    path[end] = 0;
    int next = -1;
    if (strcmp(path + start, "..") == 0) {
      errno = EXDEV;
    } else {
      next = open_retrying(folder, path + start, O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
    }
    path[end] = kept;
    close_level(folder, base);
    if (next < 0) return -1;
    folder = next;
    start = end;
  }
  return folder;
}

// ---- Folders and names below the destination ---------------------------------------------------

// The folder path[0, length) as a handle: base itself when length is 0, which the caller must
// not close (close_level), or -1.
int open_folder(int base, char* path, size_t length) {
  if (length == 0) return base;
  char kept = path[length];
  path[length] = 0;
  int fd;
  if (!open_in_kernel(base, path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, &fd)) {
    fd = walk_levels(base, path, length);
  }
  path[length] = kept;
  return fd;
}

size_t name_start(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash + 1 - path);
}

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

int create_new(int base, char* path) {
  int fd;
  if (open_in_kernel(base, path, kCreateFlags, 0666, &fd)) return fd;
  size_t name = name_start(path);
  int folder = open_folder(base, path, name);
  if (folder < 0) return -1;
  fd = open_retrying(folder, path + name, kCreateFlags | O_NOFOLLOW, 0666);
  close_level(folder, base);
  return fd;
}

bool is_plain_file(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// The output file at name in folder, which exists or did a moment ago. A plain file with a single
// link is emptied and reused; its other names, if it had any, would otherwise change with it.
// Anything else is removed first. Each step checks what the one before found, so a name that
// changes in between is looked at again, a few times at most.
int reuse_or_replace(int folder, const char* name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat info;
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return -1;
      int fd = open_retrying(folder, name, kCreateFlags | O_NOFOLLOW, 0666);
      if (fd >= 0 || errno != EEXIST) return fd;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (!is_plain_file(info)) {
      if (unlinkat(folder, name, 0) != 0 && errno != ENOENT) return -1;
      continue;
    }
    // O_NONBLOCK keeps a FIFO put there since the check from hanging the run; O_NOCTTY keeps a
    // terminal from becoming ours. Both go again once the descriptor is known to be the file.
    int fd = open_retrying(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENXIO || errno == ENOENT) continue;  // changed since
      return -1;  // a file that refuses writes, as a read-only one
    }
    struct stat opened;
    if (fstat(fd, &opened) == 0 && is_plain_file(opened)) {
      if (ftruncate(fd, 0) == 0) {
        fcntl(fd, F_SETFL, 0);  // of the flags F_SETFL changes, only O_NONBLOCK was set
        return fd;
      }
      close_keeping_errno(fd);
      return -1;
    }
    close_keeping_errno(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int destination_handle(char* host_path, size_t length) {
  if (destination_fd >= 0 && destination_length == length &&
      memcmp(destination_path, host_path, length) == 0) {
    return destination_fd;
  }
  forget_destination_handle();
  if (length > sizeof destination_path) return -1;  // longer than any destination word
  char kept = host_path[length];
  host_path[length] = 0;
  int fd;
  do fd = open(length == 0 ? "." : host_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  host_path[length] = kept;
  if (fd < 0) return -1;
  memcpy(destination_path, host_path, length);
  destination_length = length;
  destination_fd = fd;
  return fd;
}

void forget_destination_handle() {
  if (destination_fd >= 0) close(destination_fd);
  destination_fd = -1;
}

int open_output_beneath(int base, char* relative, bool known_new) {
  if (known_new) {
    int fd = create_new(base, relative);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  size_t name = name_start(relative);
  int folder = open_folder(base, relative, name);
  if (folder < 0) return -1;
  int fd = reuse_or_replace(folder, relative + name);
  close_level(folder, base);
  return fd;
}

bool make_folder_beneath(int base, char* relative) {
  size_t name = name_start(relative);
  if (relative[name] == 0) return false;
  int folder = open_folder(base, relative, name);
  if (folder < 0) return false;
  bool made = mkdirat(folder, relative + name, 0777) == 0;
  close_level(folder, base);
  return made;
}

void resolve_level_by_level(bool on) {
  kernel_resolves = !on;
}
