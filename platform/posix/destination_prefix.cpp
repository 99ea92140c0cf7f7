// split_at_destination: the destination's bytes, composed from the command tail as the core
// composes them, and the tail's own bytes behind them.
#include "platform/posix/destination_prefix.h"

#include "driver/fold_copy_word.h"
#include "platform/dos_services.h"

namespace {

constexpr size_t kTailBytes =
    128;  // the 127 bytes of text and a NUL in front, as the core holds it
constexpr uint8_t kBackslash = '\\';

// The command tail as the core holds it, and the destination word in it: composed as the core
// composes it, NUL-terminated, and as typed at tail[start]. Folding changes bytes, never where a
// word ends (no byte from 0x61 up folds to 0x20 or below), so byte i of the one is byte i of the
// other, up to the separator that the core appends.
struct DestinationWord {
  uint8_t tail[kTailBytes];
  uint16_t start;
  uint8_t composed[kTailBytes];
  uint16_t length;
};
DestinationWord word;

// The core stores the tail behind a NUL at position 0 and starts its scan at position 1.
void compose_destination() {
  uint8_t* tail = word.tail;
  tail[0] = 0;
  dos_command_tail(tail + 1);
  tail[kTailBytes - 1] = '\r';
  uint16_t position = 1;
  while (tail[position] == ' ') ++position;
  word.start = position;
  word.composed[0] = 0;
  word.length = 0;
  if (tail[position] == '-' || tail[position] == '\r') return;
  uint16_t end = fold_copy_word(tail, position, word.composed, 0, kTailBytes);
  if (end == 0) return;  // cannot happen: the word has room for the whole tail
  uint16_t length = static_cast<uint16_t>(end - 1);
  if (length != 0 && word.composed[length - 1] != ':' && word.composed[length - 1] != kBackslash &&
      length + 1u < kTailBytes) {
    word.composed[length++] = kBackslash;
    word.composed[length] = 0;
  }
  word.length = length;
}

bool ends_level(uint8_t byte) {
  return byte == kBackslash || byte == 0;
}

}  // namespace

PathSplit split_at_destination(const uint8_t* dos_path) {
  compose_destination();
  PathSplit split = {kElsewhere, 0, 0, word.tail + word.start};
  uint16_t at = 0;
  for (;; ++at) {
    if (ends_level(dos_path[at]) && ends_level(word.composed[at])) split.typed_end = at;
    if (word.composed[at] == 0 || dos_path[at] != word.composed[at]) break;
  }
  if (at == word.length) {
    split.place = kBelowDestination;
    split.archive_start = at;
  } else if (dos_path[at] == 0) {
    split.place = kDestinationLevel;
  }
  return split;
}
