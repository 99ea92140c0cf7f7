// The directory walk: one pass over the directory per pattern word, every chosen entry handed to
// extract_entry in order.
#ifndef SELFEXTRACT_DRIVER_DIRECTORY_WALK_H_
#define SELFEXTRACT_DRIVER_DIRECTORY_WALK_H_

#include "driver/run_state.h"

// Whether the directory loaded in directory_buffer[0, header_length) may be walked. It may when
// header_length is at least 8; every record's next_record lies beyond the record's own offset
// and at most at header_length; and within each record the NUL of directory_name, every entry
// name with its NUL and its 4 block_offset bytes, and the end_mark all lie before next_record.
// Reads nothing at or behind header_length; changes nothing in run.
bool directory_is_walkable(RunState& run);

// Makes the passes over the loaded directory, which must keep the rules of
// directory_is_walkable. The first pass uses pattern_cursor as parse_command_tail left it (0: the
// empty pattern, which chooses everything), each further one the word advance_pattern_cursor
// finds. In a pass, records are taken in directory order and the entries of a chosen record in
// stored order; for each entry match_name accepts, the archive is positioned at block_offset, the
// record's directory part is composed before its first such entry, and extract_entry is called.
// Returns after the last pass, or at once when an entry fails under opt_stop_on_error; the outcome
// is in extracted_count.
void run_passes(RunState& run);

// Moves pattern_cursor to the next pattern word: from the start of the tail after the empty
// pattern, else behind the current word, the first word that neither starts with '-' nor is the
// destination word. Returns false, leaving pattern_cursor alone, when there is none.
bool advance_pattern_cursor(RunState& run);

#endif  // SELFEXTRACT_DRIVER_DIRECTORY_WALK_H_
