// run_passes, directory_is_walkable and advance_pattern_cursor.
//
// The passes and the check of the directory rules are one walk: checking is a pass that chooses
// nothing. It runs before the first pass and stops at the first broken rule, so a pass that
// extracts meets none and reads nothing behind header_length.
#include "driver/directory_walk.h"

#include "driver/archive_loader.h"
#include "driver/command_line.h"
#include "driver/directory_view.h"
#include "driver/entry_extraction.h"
#include "driver/name_selection.h"

namespace {

constexpr uint16_t kSmallestRecordBytes = 4;  // next_record, the empty name's NUL, end_mark

// One pass with the current pattern, or with extracting false a pass that only checks the
// rules. Returns false when a rule is broken or the run is to end at once.
bool walk_directory(RunState& run, bool extracting) {
  PatternSplit split = {0, true};
  if (extracting) split = split_pattern(run);
  DirectoryBytes directory = dos_directory_buffer();
  const uint16_t header_length = run.header_length;
  for (uint16_t record = kFirstRecord; record != header_length;) {
    // Invariant: kFirstRecord <= record < header_length.
    if (header_length - record < kSmallestRecordBytes) return false;
    const uint16_t next_record = read_be16(directory, record);
    if (next_record <= record || next_record > header_length) return false;
    const uint16_t record_name = static_cast<uint16_t>(record + 2);
    uint16_t entry = skip_bounded_string(directory, record_name, next_record);
    if (entry == 0) return false;
    record = next_record;
    const bool chosen = extracting && select_record(run, split, directory, record_name);
    if (chosen) run.pending_record = record_name;
    for (;;) {
      if (entry >= next_record) return false;  // no end_mark before next_record
      if (directory[entry] == 0) break;        // the end_mark is an empty name
      const uint16_t name = entry;
      const uint16_t block_offset_at = skip_bounded_string(directory, name, next_record);
      if (block_offset_at == 0 || next_record - block_offset_at < kBlockOffsetBytes) return false;
      entry = static_cast<uint16_t>(block_offset_at + kBlockOffsetBytes);
      if (!chosen || !match_name(split, directory, name)) continue;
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

bool directory_is_walkable(RunState& run) {
  return run.header_length >= kArchiveHeaderBytes && walk_directory(run, false);
}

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
  while (walk_directory(run, true) && advance_pattern_cursor(run)) {
  }
}
