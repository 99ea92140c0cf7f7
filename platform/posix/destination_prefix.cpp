// split_at_destination: the destination's bytes, composed from the command tail as the core
// composes them.
#include "platform/posix/destination_prefix.h"

#include "driver/fold_copy_word.h"
#include "platform/dos_services.h"

namespace {

constexpr size_t kTailBytes =
    128;  // the 127 bytes of text and a NUL in front, as the core holds it

// The destination's bytes, NUL-terminated; the length is returned. The core stores the tail
// behind a NUL at position 0 and starts its scan at position 1.
size_t compose_destination(uint8_t (&prefix)[kTailBytes]) {
  uint8_t tail[kTailBytes] = {};
  dos_command_tail(tail + 1);
  tail[kTailBytes - 1] = '\r';
  uint16_t position = 1;
  while (tail[position] == ' ') ++position;
  prefix[0] = 0;
  if (tail[position] == '-' || tail[position] == '\r') return 0;
  uint16_t end = fold_copy_word(tail, position, prefix, 0, kTailBytes);
  if (end == 0) return 0;  // cannot happen: the prefix has room for the whole tail
  size_t length = end - 1u;
  if (length != 0 && prefix[length - 1] != ':' && prefix[length - 1] != '\\' &&
      length + 1 < kTailBytes) {
    prefix[length++] = '\\';
    prefix[length] = 0;
  }
  return length;
}

}  // namespace

PathSplit split_at_destination(const uint8_t* dos_path) {
  uint8_t prefix[kTailBytes];
  size_t length = compose_destination(prefix);
  for (size_t at = 0; at < length; ++at) {
    if (dos_path[at] == 0) return PathSplit{kDestinationLevel, 0};
    if (dos_path[at] != prefix[at]) return PathSplit{kElsewhere, 0};
  }
  return PathSplit{kBelowDestination, length};
}
