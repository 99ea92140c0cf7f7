// Name selection: which records and entries the current pattern chooses.
//
// A pattern is a directory part (up to and including its last backslash) and a name part with
// the wildcards * and ?. Only the pattern is folded to upper case; stored names are compared
// exactly as stored.
#ifndef SELFEXTRACT_DRIVER_NAME_SELECTION_H_
#define SELFEXTRACT_DRIVER_NAME_SELECTION_H_

#include <stdint.h>

#include "driver/run_state.h"

// The split of the pattern in pattern_buffer. It depends on the pattern word alone, so one split
// serves every test of a pass.
struct PatternSplit {
  uint16_t directory_length;  // D: bytes of pattern_buffer up to and including the last '\'
  bool name_empty;            // the name part (from D to the NUL) is empty
};

// Folds the word at pattern_cursor (position 0: the empty word) into pattern_buffer and splits
// it. An empty pattern has D 0 and an empty name part.
PatternSplit split_pattern(const RunState& run);

// Whether the record whose directory_name starts at name chooses itself under the pattern: always
// when the name part is empty; otherwise when the first D bytes of the name equal the directory
// part and the name ends there, or, with opt_recurse, goes on behind it. With D 0 that is the
// root record always and every other record only with opt_recurse. Reads the name no further
// than its NUL.
bool select_record(const RunState& run, PatternSplit split, DirectoryBytes directory,
                   uint16_t name);

// Whether the entry name starting at name matches the name part: * steps over every byte before
// the name's next '.' or its end, ? over one byte that is neither, a '.' at the end of the name
// matches nothing and is passed, and every other pattern byte must equal the name's byte. An empty
// name part matches every name. Reads the name no further than its NUL.
bool match_name(PatternSplit split, DirectoryBytes directory, uint16_t name);

#endif  // SELFEXTRACT_DRIVER_NAME_SELECTION_H_
