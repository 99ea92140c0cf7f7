// Growing the descriptor table: a descriptor made at a high number, then closed; the table the
// kernel grew for it stays.
#include "packer/files/descriptor_room.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace sfx {

void make_descriptor_room(int descriptors) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t highest = static_cast<rlim_t>(descriptors) - 1;
  if (limit.rlim_cur != RLIM_INFINITY && highest >= limit.rlim_cur) highest = limit.rlim_cur - 1;
  int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // stderr closed: any descriptor
  if (fd >= 0 && fd < static_cast<int>(highest)) {
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    ::close(fd);
    fd = high;
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace sfx
