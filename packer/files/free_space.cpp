// Asking the file system for its free space.
#include "packer/files/free_space.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace sfx {

std::optional<FreeSpace> free_space(const std::string& path) {
  std::string at = path;  // empty: the current folder
  struct statvfs st;
  while (::statvfs(at.empty() ? "." : at.c_str(), &st) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || at.empty() || at == "/") return std::nullopt;
    size_t slash = at.find_last_of('/');
    if (slash == std::string::npos) {
      at.clear();
      continue;
    }
    while (slash > 0 && at[slash - 1] == '/') --slash;
    at.resize(slash == 0 ? 1 : slash);  // "/x" leaves "/"
  }
  uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  if (unit == 0) unit = 1;
  return FreeSpace{static_cast<uint64_t>(st.f_bavail) * unit, unit};
}

}  // namespace sfx
