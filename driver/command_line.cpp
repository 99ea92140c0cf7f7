// The command-tail scanners and parse_command_tail.
#include "driver/command_line.h"

namespace {

constexpr uint8_t kOptionLead = '-';

// Sets the option field named by letter; any other byte (an upper-case letter, a digit, a blank,
// the CR) sets nothing.
void set_option(RunState& run, uint8_t letter) {
  switch (letter) {
    case 's':
      run.opt_silent = 1;
      break;
    case 'r':
      run.opt_recurse = 1;
      break;
    case 'e':
      run.opt_stop_on_error = 1;
      break;
    case 'n':
      run.opt_names_only = 1;
      break;
    case 'l':
      run.opt_one_line = 1;
      break;
    case 'c':
      run.opt_keep_packed = 1;
      break;
    default:
      break;
  }
}

bool starts_word(uint8_t byte) {
  return byte != kOptionLead && byte != kCarriageReturn;
}

}  // namespace

uint16_t skip_blanks(const uint8_t* command_tail, uint16_t position) {
  while (command_tail[position] == kBlank) ++position;
  return position;
}

uint16_t skip_word(const uint8_t* command_tail, uint16_t position) {
  while (command_tail[position] != kBlank && command_tail[position] != kCarriageReturn) {
    ++position;
  }
  return skip_blanks(command_tail, position);
}

void parse_command_tail(RunState& run) {
  run.opt_recurse = 0;
  run.opt_silent = 0;
  run.opt_stop_on_error = 0;
  run.opt_names_only = 0;
  run.opt_one_line = 0;
  run.opt_keep_packed = 0;
  run.extracted_count = 0;
  run.column = 0;
  run.destination_word = 0;
  run.pattern_cursor = 0;
  uint8_t* tail = run.command_tail;
  tail[0] = 0;
  tail[kCommandTailBytes - 1] = kCarriageReturn;

  uint16_t position = skip_blanks(tail, 1);
  if (starts_word(tail[position])) {
    run.destination_word = position;
    position = skip_word(tail, position);
    if (starts_word(tail[position])) run.pattern_cursor = position;
  }
  // Only option words are read from here on; the first pattern, if any, is stepped over too.
  while (tail[position] != kCarriageReturn) {
    if (tail[position] == kOptionLead) set_option(run, tail[position + 1]);
    position = skip_word(tail, position);
  }
}
