// The console writer: silence and the column count in one place.
#include "driver/console.h"

void put_char(RunState& run, uint8_t byte) {
  if (!run.opt_silent) dos_put_byte(byte);
  run.column = byte < kBlank ? 0 : static_cast<uint8_t>(run.column + 1);
}

void put_cr(RunState& run) {
  put_char(run, kCarriageReturn);
}

void put_string(RunState& run, const uint8_t* text) {
  for (; *text != 0; ++text) put_char(run, *text);
}
