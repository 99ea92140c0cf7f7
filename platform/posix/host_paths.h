// DOS paths to host paths: separators, drive prefixes and case-insensitive names.
//
// The core speaks DOS: backslashes, an optional drive prefix and names it has folded to upper
// case. The host file system is case-sensitive, so every component is looked up against what
// exists. The destination's own levels are the user's words: each is taken as the user typed it
// when a name of exactly those bytes exists (destination_prefix.h keeps them). Every other
// component, and a destination level that does not exist as typed, is taken as the core composed
// it when that exists, else by ASCII case: the name in lower case, else the first byte by byte
// of those that differ from it only in case (folder_listings.h). A name that exists in no case is
// kept as the core composed it, which is how new files and directories get their names.
//
// An extraction maps thousands of paths that share their folders, so two caches keep the lookups
// off the disk. Folder listings (folder_listings.h) answer whether a name exists in some case:
// a folder is read once, and a folder the platform made is known to be empty without reading it.
// And the folder part of the latest path that exists is remembered as composed and as resolved,
// so the next path in the same folders starts resolving below it. The platform keeps both
// current by calling note_created_name and note_made_folder after every create and make
// directory of its own. What other processes change while the caches hold a folder is not seen,
// with one exception that matters: a name that exists exactly as composed (or, for a level of
// the destination, as typed) is never replaced by a variant of another case, since the listing
// is only trusted to say that no name of that case exists, and a variant it offers is used only
// after the exact name was looked for on the disk.
// The caches only choose names. Whether a level may be passed (no link below the destination)
// is decided on the disk by every create and make directory itself (beneath_destination.h).
#ifndef SELFEXTRACT_PLATFORM_POSIX_HOST_PATHS_H_
#define SELFEXTRACT_PLATFORM_POSIX_HOST_PATHS_H_

#include <stddef.h>
#include <stdint.h>

// Room for any host path the platform builds, NUL included.
constexpr size_t kHostPathBytes = 4096;

enum MappedPath : uint8_t {
  kPathTooLong,  // the result does not fit: callers report the operation as failed
  kPathNew,      // some component, the last one at least, exists in no case
  kPathExists,   // every component exists (the empty path names the current folder)
};

// Maps the NUL-terminated DOS path to a host path in host_path (capacity bytes, NUL included):
// a drive prefix "X:" (X a letter) is dropped, so X:\A becomes /A and X:A becomes A; every '\'
// becomes '/'; every component is resolved as described above, the leading ones that are levels
// of the current command tail's destination first as typed. "." and ".." and empty components
// are kept as they stand. host_path is unspecified when the result is kPathTooLong.
MappedPath map_dos_path(const uint8_t* dos_path, char* host_path, size_t capacity);

// The bytes of dos_path's drive prefix that map_dos_path drops: 2 for "X:" (X a letter), else 0.
// Every other byte of the DOS path has its own byte in the host path, at the same distance
// from the end.
size_t dos_drive_length(const uint8_t* dos_path);

// Tells the caches that host_path (as map_dos_path gave it) now exists as a file the platform
// created, so that a cached listing of its folder finds it by case from now on.
void note_created_name(const char* host_path);

// Tells the caches that the platform has just made the folder host_path (as map_dos_path gave
// it): it is listed in its parent, known to exist, and known to be empty.
void note_made_folder(const char* host_path);

// Forgets the cached listings, the remembered folder and the destination's handle; the next
// lookups go to the disk. The caches hold relative paths, so they must be forgotten when the
// current folder changes.
void forget_path_caches();

#endif  // SELFEXTRACT_PLATFORM_POSIX_HOST_PATHS_H_
