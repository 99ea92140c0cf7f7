// The command tail: the word scanners and the parse that sets the options, the destination and
// the first pattern.
//
// The tail is a sequence of words separated by blanks (0x20 only; a TAB belongs to a word) and
// ends at its first CR. Scanners return positions in command_tail; a position whose byte is the
// CR is the end of the tail.
#ifndef SELFEXTRACT_DRIVER_COMMAND_LINE_H_
#define SELFEXTRACT_DRIVER_COMMAND_LINE_H_

#include <stdint.h>

#include "driver/run_state.h"

// Steps over blanks from position. Returns the position of the first other byte, which is the
// CR at the end of the tail.
uint16_t skip_blanks(const uint8_t* command_tail, uint16_t position);

// At a CR returns position unchanged. Otherwise steps over every byte that is neither a blank
// nor a CR (a NUL is an ordinary word byte), then over blanks, and returns the position of the
// next word's first byte, or of the CR.
uint16_t skip_word(const uint8_t* command_tail, uint16_t position);

// Sets every option field, extracted_count and column to 0, then reads the tail from position 1:
// a first word not starting with '-' is destination_word, and a second word behind it not
// starting with '-' is pattern_cursor (both 0 when absent); every word starting with '-' sets the
// option named by its second byte if that is one of s r e n l c, and nothing otherwise. Words
// behind the first option word are left to the walk. Stores a NUL at position 0 and a CR at
// position 127, so every scan ends inside command_tail whatever the platform delivered.
// Never fails.
void parse_command_tail(RunState& run);

#endif  // SELFEXTRACT_DRIVER_COMMAND_LINE_H_
