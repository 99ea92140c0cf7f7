// What the POSIX platform offers beyond dos_services.h: handing it the program's arguments.
#ifndef SELFEXTRACT_PLATFORM_POSIX_POSIX_PLATFORM_H_
#define SELFEXTRACT_PLATFORM_POSIX_POSIX_PLATFORM_H_

#include <stdint.h>

// A DOS command tail holds at most 127 bytes of text, the closing CR included.
constexpr uint16_t kCommandTailTextBytes = 127;

enum TailVerdict : uint8_t {
  kTailSet,                  // dos_command_tail now gives the arguments
  kTailTooLong,              // the text with its CR would pass 127 bytes
  kTailHoldsCarriageReturn,  // a CR inside an argument would end the tail early
};

// Builds the command tail from the program's arguments (without the program name): joined with
// single blanks, each '/' turned into '\', then the CR. Nothing is ever cut off: a tail that
// would lose a word, whether to the length limit or to a CR inside an argument, is refused and
// the tail stays as it was (at start, the empty tail). The caller then runs nothing. A new tail
// forgets the path caches (host_paths.h), which chose names by the old destination.
TailVerdict set_command_tail(int arg_count, const char* const* args);

#endif  // SELFEXTRACT_PLATFORM_POSIX_POSIX_PLATFORM_H_
