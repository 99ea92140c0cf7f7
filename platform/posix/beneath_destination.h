// Opening and making the archive's part of an output path without passing a symbolic link.
//
// That part is resolved from a handle on the destination folder. Where the kernel has openat2,
// one call resolves it with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS; elsewhere each level is
// opened in turn with openat and O_NOFOLLOW, relative to the level above, and the last name is
// opened relative to the last level. Either way a link at any level makes the operation fail,
// and nothing is made or written through it. Every operation resolves its levels afresh, so a
// folder swapped for a link between two operations is met by the next one. The destination's
// own handle is opened once, following links as any path the user types may, and kept.
//
// Paths are the archive's part of a host path as map_dos_path gave it: levels separated by '/',
// relative to the destination. They are taken as char* because a level's end is marked by
// writing a NUL into the path for a moment; every path is left as it was.
#ifndef SELFEXTRACT_PLATFORM_POSIX_BENEATH_DESTINATION_H_
#define SELFEXTRACT_PLATFORM_POSIX_BENEATH_DESTINATION_H_

#include <stddef.h>

// The handle on the destination folder host_path[0, length) (length 0: the current folder),
// opened at the first use and kept while the destination stays the same; -1 when it cannot be
// opened yet.
int destination_handle(char* host_path, size_t length);

// Closes the destination's handle; the next use opens it again.
void forget_destination_handle();

// Opens the output file at relative for writing. A name known to be new is created with O_EXCL.
// At a name that exists, only a regular file with a single link is reused, emptied; anything
// else there (a symbolic link, a file with other names, a FIFO, a device, a socket) is removed
// and a new file is created with O_EXCL, and a folder there fails. Returns the descriptor, or -1.
int open_output_beneath(int base, char* relative, bool known_new);

// Makes the folder relative. Returns true when this call made it.
bool make_folder_beneath(int base, char* relative);

// Resolves level by level even where the kernel has openat2. Tests use it to cover the path
// taken on kernels without openat2; the platform falls back to it by itself when openat2 is
// missing or refused.
void resolve_level_by_level(bool on);

#endif  // SELFEXTRACT_PLATFORM_POSIX_BENEATH_DESTINATION_H_
