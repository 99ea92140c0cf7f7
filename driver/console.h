// The console writer: every byte the stub shows passes through put_char.
//
// Under -s nothing reaches the platform, yet column is counted exactly as if it had, so the
// one-line display (which blanks out column bytes) behaves the same whether it is seen or not.
#ifndef SELFEXTRACT_DRIVER_CONSOLE_H_
#define SELFEXTRACT_DRIVER_CONSOLE_H_

#include <stdint.h>

#include "driver/run_state.h"

// Writes byte to standard output unless opt_silent is set; the write's result is not examined.
// In every case column becomes 0 after a byte below 0x20 and otherwise counts on by 1, from 255
// to 0.
void put_char(RunState& run, uint8_t byte);

// put_char with CR (0x0D).
void put_cr(RunState& run);

// put_char for each byte of text before its NUL.
void put_string(RunState& run, const uint8_t* text);

#endif  // SELFEXTRACT_DRIVER_CONSOLE_H_
