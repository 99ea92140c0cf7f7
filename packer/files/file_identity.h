// Which file on which device: how sfxpack tells that two names, or two open files, are one file.
#ifndef SELFEXTRACT_PACKER_FILE_IDENTITY_H_
#define SELFEXTRACT_PACKER_FILE_IDENTITY_H_

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace sfx {

// Device and inode, as fstat tells them.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file fd; nothing when fstat fails.
inline std::optional<FileIdentity> identity_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_FILE_IDENTITY_H_
