// Entry extraction: the output path of a chosen entry, its directories, its file and its status
// line.
//
// The output path is built in path_buffer from the folded destination word, a backslash when the
// destination is not empty and ends in neither ':' nor '\', the folded directory_name of the
// record and the folded entry name. Names from the archive are hostile: a record or entry name
// whose folded bytes hold a '/' or a ':', begin with '\', or have a level that begins with a dot
// (".", "..") when split at every '\' could reach outside the destination, and such an entry is
// refused before anything is made on disk. So is a path that with its NUL does not fit the 80
// bytes of path_buffer. The destination word is the user's and is not restricted.
#ifndef SELFEXTRACT_DRIVER_ENTRY_EXTRACTION_H_
#define SELFEXTRACT_DRIVER_ENTRY_EXTRACTION_H_

#include <stdint.h>

#include "driver/run_state.h"

// Builds the directory part for the record whose directory_name is at pending_record into
// path_buffer, NUL-terminated, and sets dir_path_length to its length. Makes no directory itself:
// it sets levels_pending, and the record's first entry that extract_entry does not refuse makes
// the levels. When the part does not fit path_buffer, or the record name is refused, sets
// directory_refused and leaves in path_buffer what fitted (dir_path_length at its NUL), so the
// entries still show a name. Otherwise clears directory_refused.
void compose_directory_path(RunState& run);

// Extracts the entry whose name starts at name in directory_buffer, with the archive positioned
// at its packed block and the record's directory part in path_buffer. Appends the folded name at
// dir_path_length. Unless the entry is refused, makes the directory levels still pending for the
// record first: at each backslash of the directory part, from left to right, the directory named
// by the bytes before it, ignoring the result. Under opt_one_line then clears a line left by a
// success; writes the path (under opt_names_only the folded name alone); creates the file,
// flushes the console, has unpack_block fill it and closes it. A success counts in extracted_count
// and ends the line with LF CR (nothing under opt_one_line). A failure writes its word, then
// " File Error!" LF CR: " Open" (create failed, or the entry was refused without a create),
// " CRC", " Read" or " Write". Returns whether the entry was extracted.
bool extract_entry(RunState& run, uint16_t name);

#endif  // SELFEXTRACT_DRIVER_ENTRY_EXTRACTION_H_
