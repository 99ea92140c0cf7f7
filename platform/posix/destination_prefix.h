// Where the destination ends in the output paths the core composes, and how it was typed.
//
// Every output path of a run starts with the same bytes: the destination word of the command
// tail, folded, then a backslash unless the word is empty or ends in ':' or '\'. Those levels are
// the user's, and may be symbolic links like any path a user types. Everything behind them comes
// from the archive and must never pass through a link. The core hands the platform one path
// string, so the platform finds the boundary itself: it built the command tail, and it reads the
// destination word from it by the same rules and the same folding the core applies.
//
// The same word, before folding, is what the user typed. The host looks the destination's own
// levels up under those bytes first (host_paths.h): a user who names shared/mydir means that
// folder, not a shared/MYDIR that someone else may have put beside it.
#ifndef SELFEXTRACT_PLATFORM_POSIX_DESTINATION_PREFIX_H_
#define SELFEXTRACT_PLATFORM_POSIX_DESTINATION_PREFIX_H_

#include <stddef.h>
#include <stdint.h>

enum PathPlace : uint8_t {
  kDestinationLevel,  // the path is shorter than the destination's bytes and begins them
  kBelowDestination,  // the path begins with the destination's bytes; the archive's part follows
  kElsewhere,         // neither: no output path of this run looks like that
};

// Positions are below the 128 bytes of a command tail; the record is two words, returned in
// registers.
struct PathSplit {
  PathPlace place;
  uint16_t archive_start;  // kBelowDestination: where the archive's part of the DOS path starts
  // The leading levels of the path that are levels of the destination: the length of the
  // longest prefix that ends where a level ends both in the path and in the destination's bytes
  // ('\' or the end), 0 when there is none. typed points at the bytes of the command tail that
  // the core folded into that prefix, one for one; only the bytes of names count (a separator
  // may differ), and they stay valid until the next call.
  uint16_t typed_end;
  const uint8_t* typed;
};

// Places the NUL-terminated DOS path against the destination of the current command tail.
PathSplit split_at_destination(const uint8_t* dos_path);

#endif  // SELFEXTRACT_PLATFORM_POSIX_DESTINATION_PREFIX_H_
