// Where the destination ends in the output paths the core composes.
//
// Every output path of a run starts with the same bytes: the destination word of the command
// tail, folded, then a backslash unless the word is empty or ends in ':' or '\'. Those levels are
// the user's, and may be symbolic links like any path a user types. Everything behind them comes
// from the archive and must never pass through a link. The core hands the platform one path
// string, so the platform finds the boundary itself: it built the command tail, and it reads the
// destination word from it by the same rules and the same folding the core applies.
#ifndef SELFEXTRACT_PLATFORM_POSIX_DESTINATION_PREFIX_H_
#define SELFEXTRACT_PLATFORM_POSIX_DESTINATION_PREFIX_H_

#include <stddef.h>
#include <stdint.h>

enum PathPlace : uint8_t {
  kDestinationLevel,  // the path is shorter than the destination's bytes and begins them
  kBelowDestination,  // the path begins with the destination's bytes; the archive's part follows
  kElsewhere,         // neither: no output path of this run looks like that
};

struct PathSplit {
  PathPlace place;
  size_t archive_start;  // kBelowDestination: where the archive's part of the DOS path starts
};

// Places the NUL-terminated DOS path against the destination of the current command tail.
PathSplit split_at_destination(const uint8_t* dos_path);

#endif  // SELFEXTRACT_PLATFORM_POSIX_DESTINATION_PREFIX_H_
