// Finding the stub's own file and loading the archive header and directory from it.
#ifndef SELFEXTRACT_DRIVER_ARCHIVE_LOADER_H_
#define SELFEXTRACT_DRIVER_ARCHIVE_LOADER_H_

#include <stdint.h>

#include "driver/run_state.h"

// The NUL-terminated path under which the stub opens its own file. From DOS 3 on it is the
// program path behind the environment block: the bytes behind the first NUL that is directly
// followed by a second NUL, when the 16-bit little-endian word there is 1. The path is copied
// into path_buffer (free until the walk starts). builtin_name.name is the answer under DOS
// before 3, and whenever the environment holds no double NUL, no word, a word other than 1, or
// a path that with its NUL does not fit path_buffer or runs to the end of the environment.
// Never reads outside the environment view.
const uint8_t* find_own_path();

// Positions handle at the absolute offset, counted from the start of the file, up to 4 GB - 1:
// dos_seek takes an offset from the start as unsigned 32 bits, as DOS does. An offset past the
// end of the file shows up as a read that comes up short. The seek's result is never examined.
void seek_absolute(FileHandle handle, uint32_t offset);

// Opens own_path read-only (archive_handle), reads the 4-byte trailer (header_offset), the 8
// archive header bytes at header_offset and the rest of the header_length bytes into
// directory_buffer from offset 0, and sets header_length.
// Fails when the open fails, a read fails or delivers less than asked, the signature is not
// "QVXA", header_length is below 8, or the directory breaks a rule of directory_is_walkable.
// The archive stays open on success and on failure; termination closes it.
bool load_directory(RunState& run, const uint8_t* own_path);

#endif  // SELFEXTRACT_DRIVER_ARCHIVE_LOADER_H_
