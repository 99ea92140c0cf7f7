// DOS paths to host paths: separators, drive prefixes and case-insensitive names.
//
// The core speaks DOS: backslashes, an optional drive prefix and names it has folded to upper
// case. The host file system is case-sensitive, so every component is looked up against what
// exists: the exact name first, then any name that differs only in ASCII case. A name that
// exists in no case is kept as the core composed it, which is how new files and directories get
// their names.
//
// A lookup by case reads the folder's listing once and keeps it in a small cache, hashed by the
// folded name, so that resolving n names in one folder costs O(n) and not O(n^2). The platform
// keeps a cached listing current by calling note_created_name after every create and make
// directory of its own; changes that other processes make while a listing is cached are not
// seen, except that an exact name is always found since it is checked on the disk first.
#ifndef SELFEXTRACT_PLATFORM_POSIX_HOST_PATHS_H_
#define SELFEXTRACT_PLATFORM_POSIX_HOST_PATHS_H_

#include <stddef.h>
#include <stdint.h>

// Room for any host path the platform builds, NUL included.
constexpr size_t kHostPathBytes = 4096;

// Maps the NUL-terminated DOS path to a host path in host_path (capacity bytes, NUL included):
// a drive prefix "X:" (X a letter) is dropped, so X:\A becomes /A and X:A becomes A; every '\'
// becomes '/'; every component is resolved by case as described above. "." and ".." and empty
// components are kept as they stand. Returns false, with host_path unspecified, when the result
// does not fit capacity; the callers then report the operation as failed.
bool map_dos_path(const uint8_t* dos_path, char* host_path, size_t capacity);

// Tells the cache that host_path (as map_dos_path gave it) now exists, so that a cached listing
// of its folder finds it by case from now on. Does nothing when that folder is not cached.
void note_created_name(const char* host_path);

// Drops every cached listing; the next lookup by case reads the folder again.
void forget_folder_listings();

// The number of folder listings read from the disk since the process started. Lets tests see
// that a folder is read once however many names are resolved in it.
uint32_t folder_listing_reads();

#endif  // SELFEXTRACT_PLATFORM_POSIX_HOST_PATHS_H_
