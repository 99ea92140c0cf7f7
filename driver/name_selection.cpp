// split_pattern, select_record and match_name over pattern_buffer and the stored names.
#include "driver/name_selection.h"

#include "driver/fold_copy_word.h"

namespace {

constexpr uint8_t kBackslash = '\\';
constexpr uint8_t kAnyRun = '*';
constexpr uint8_t kAnyOne = '?';
constexpr uint8_t kDot = '.';

}  // namespace

PatternSplit split_pattern(const RunState& run) {
  // A tail word is at most 126 bytes, so the copy always fits; were it cut short, the buffer
  // would still end in a NUL.
  uint16_t end =
      fold_copy_word(run.command_tail, run.pattern_cursor, pattern_buffer, 0, kPatternBufferBytes);
  uint16_t length =
      end == 0 ? static_cast<uint16_t>(kPatternBufferBytes - 1) : static_cast<uint16_t>(end - 1);
  PatternSplit split;
  split.directory_length = 0;
  for (uint16_t position = length; position != 0; --position) {
    if (pattern_buffer[position - 1] == kBackslash) {
      split.directory_length = position;
      break;
    }
  }
  split.name_empty = pattern_buffer[split.directory_length] == 0;
  return split;
}

bool select_record(const RunState& run, PatternSplit split, DirectoryBytes directory,
                   uint16_t name) {
  if (split.name_empty) return true;
  // Pattern bytes are all above 0x20, so the name's NUL differs from each of them and the
  // comparison never passes the end of the name.
  for (uint16_t i = 0; i < split.directory_length; ++i) {
    if (directory[static_cast<uint16_t>(name + i)] != pattern_buffer[i]) return false;
  }
  if (directory[static_cast<uint16_t>(name + split.directory_length)] == 0) return true;
  return run.opt_recurse != 0;
}

bool match_name(PatternSplit split, DirectoryBytes directory, uint16_t name) {
  if (split.name_empty) return true;
  const uint8_t* pattern = pattern_buffer + split.directory_length;
  for (;; ++pattern) {
    uint8_t wanted = *pattern;
    uint8_t stored = directory[name];
    if (wanted == 0) return stored == 0;
    if (wanted == kAnyRun) {
      while (stored != 0 && stored != kDot) {
        name = static_cast<uint16_t>(name + 1);
        stored = directory[name];
      }
    } else if (wanted == kAnyOne) {
      if (stored != 0 && stored != kDot) name = static_cast<uint16_t>(name + 1);
    } else if (wanted == kDot && stored == 0) {
      // A '.' at the end of the name matches its absence: "*." chooses names without a dot.
    } else {
      if (stored != wanted) return false;
      name = static_cast<uint16_t>(name + 1);
    }
  }
}
