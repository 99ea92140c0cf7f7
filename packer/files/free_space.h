// How much a folder's file system can still take, for `sfxpack extract` to stop before it
// writes more than fits.
#ifndef SELFEXTRACT_PACKER_FILES_FREE_SPACE_H_
#define SELFEXTRACT_PACKER_FILES_FREE_SPACE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace sfx {

struct FreeSpace {
  uint64_t bytes;        // what an unprivileged writer may still use (f_bavail)
  uint64_t block_bytes;  // the file system's allocation unit (f_frsize), at least 1
};

// The free space of the file system that holds the folder at path, or, where it does not exist
// yet, its nearest existing parent, where it will be made; nothing when the system does not say.
std::optional<FreeSpace> free_space(const std::string& path);

// The room a file of size bytes takes there: whole allocation units.
inline uint64_t room_for(uint64_t size, uint64_t block_bytes) {
  return (size + block_bytes - 1) / block_bytes * block_bytes;
}

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_FILES_FREE_SPACE_H_
