// split_at_destination and typed_destination_levels: the destination's bytes, composed from the
// command tail as the core composes them, and the tail's own bytes behind them.
#include "platform/posix/destination_prefix.h"

#include "driver/fold_copy_word.h"
#include "platform/dos_services.h"

namespace {

constexpr size_t kTailBytes =
    kTypedDestinationBytes;  // the 127 bytes of text and a NUL in front, as the core holds it
constexpr uint8_t kBackslash = '\\';

// The destination word as the core composes it and as it stands in the tail, both
// NUL-terminated and of the same length: folding changes bytes, never where a word ends, since
// no byte from 0x61 up folds to 0x20 or below.
struct DestinationWord {
  uint8_t composed[kTailBytes];
  uint8_t typed[kTailBytes];
  size_t length;
};

// The core stores the tail behind a NUL at position 0 and starts its scan at position 1.
void compose_destination(DestinationWord& word) {
  uint8_t tail[kTailBytes] = {};
  dos_command_tail(tail + 1);
  tail[kTailBytes - 1] = '\r';
  uint16_t position = 1;
  while (tail[position] == ' ') ++position;
  word.composed[0] = word.typed[0] = 0;
  word.length = 0;
  if (tail[position] == '-' || tail[position] == '\r') return;
  uint16_t end = fold_copy_word(tail, position, word.composed, 0, kTailBytes);
  if (end == 0) return;  // cannot happen: the word has room for the whole tail
  size_t length = end - 1u;
  for (size_t at = 0; at < length; ++at) word.typed[at] = tail[position + at];
  if (length != 0 && word.composed[length - 1] != ':' && word.composed[length - 1] != kBackslash &&
      length + 1 < kTailBytes) {
    word.composed[length] = word.typed[length] = kBackslash;
    ++length;
  }
  word.composed[length] = word.typed[length] = 0;
  word.length = length;
}

bool ends_level(uint8_t byte) {
  return byte == kBackslash || byte == 0;
}

}  // namespace

PathSplit split_at_destination(const uint8_t* dos_path) {
  DestinationWord word;
  compose_destination(word);
  for (size_t at = 0; at < word.length; ++at) {
    if (dos_path[at] == 0) return PathSplit{kDestinationLevel, 0};
    if (dos_path[at] != word.composed[at]) return PathSplit{kElsewhere, 0};
  }
  return PathSplit{kBelowDestination, word.length};
}

size_t typed_destination_levels(const uint8_t* dos_path, uint8_t (&typed)[kTypedDestinationBytes]) {
  DestinationWord word;
  compose_destination(word);
  size_t matched = 0;
  for (size_t at = 0;; ++at) {
    if (ends_level(dos_path[at]) && ends_level(word.composed[at])) matched = at;
    if (word.composed[at] == 0 || dos_path[at] != word.composed[at]) break;
  }
  for (size_t at = 0; at < matched; ++at) typed[at] = word.typed[at];
  return matched;
}
