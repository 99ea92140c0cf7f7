// The entry routine of the stub and the near regions of the memory plan.
#include "driver/archive_loader.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/directory_walk.h"
#include "driver/fixed_texts.h"
#include "driver/run_state.h"

uint8_t path_buffer[kPathBufferBytes];
uint8_t pattern_buffer[kPatternBufferBytes];

void run_stub() {
  SELFEXTRACT_SINGLE_INSTANCE RunState run;  // every field is set before it is read; no zeroing
  dos_command_tail(run.command_tail + 1);
  parse_command_tail(run);
  put_string(run, fixed_texts.banner);  // after the parse, so that -s silences it
  const uint8_t* own_path = find_own_path();
  if (load_directory(run, own_path)) run_passes(run);
  dos_terminate(run.extracted_count);
}
