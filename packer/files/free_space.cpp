// Asking the file system for its free space.
#include "packer/files/free_space.h"

#include <sys/statvfs.h>

namespace sfx {

std::optional<FreeSpace> free_space(int folder_fd) {
  struct statvfs st;
  if (::fstatvfs(folder_fd, &st) != 0) return std::nullopt;
  uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  if (unit == 0) unit = 1;
  return FreeSpace{static_cast<uint64_t>(st.f_bavail) * unit, unit};
}

}  // namespace sfx
