// run_passes and advance_pattern_cursor.
//
// The walk reads the directory in place and trusts its structure: directory_is_walkable has
// made sure, before the first pass, that every next_record moves forward to header_length and
// that every name and block_offset of a record lies before its next_record.
#include "driver/directory_walk.h"

#include "driver/archive_loader.h"
#include "driver/command_line.h"
#include "driver/directory_view.h"
#include "driver/entry_extraction.h"
#include "driver/name_selection.h"

namespace {

// One pass with the current pattern. Returns false when the run is to end at once.
bool run_one_pass(RunState& run) {
  PatternSplit split = split_pattern(run);
  DirectoryBytes directory = dos_directory_buffer();
  for (uint16_t record = kFirstRecord; record != run.header_length;) {
    uint16_t next_record = read_be16(directory, record);
    uint16_t record_name = static_cast<uint16_t>(record + 2);
    record = next_record;
    if (!select_record(run, split, directory, record_name)) continue;
    run.pending_record = record_name;
    uint16_t entry = skip_string(directory, record_name);
    while (directory[entry] != 0) {  // the end_mark is an empty name
      uint16_t name = entry;
      bool matches = match_name(split, directory, name);
      uint16_t block_offset_at = skip_string(directory, name);
      entry = static_cast<uint16_t>(block_offset_at + kBlockOffsetBytes);
      if (!matches) continue;
      seek_absolute(run.archive_handle, read_be32(directory, block_offset_at));
      if (run.pending_record != 0) {
        compose_directory_path(run);
        run.pending_record = 0;
      }
      bool extracted = extract_entry(run, name);
      // In the real-mode build unpack_block moved the segment register to output_buffer.
      directory = dos_directory_buffer();
      if (!extracted && run.opt_stop_on_error) return false;
    }
  }
  return true;
}

}  // namespace

bool advance_pattern_cursor(RunState& run) {
  const uint8_t* tail = run.command_tail;
  uint16_t position =
      run.pattern_cursor == 0 ? skip_blanks(tail, 1) : skip_word(tail, run.pattern_cursor);
  for (; tail[position] != kCarriageReturn; position = skip_word(tail, position)) {
    if (tail[position] != '-' && position != run.destination_word) {
      run.pattern_cursor = position;
      return true;
    }
  }
  return false;
}

void run_passes(RunState& run) {
  while (run_one_pass(run) && advance_pattern_cursor(run)) {
  }
}
