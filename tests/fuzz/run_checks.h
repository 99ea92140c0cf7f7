// Judges one finished stub run on the in-memory platform by what must hold whatever the archive
// held: the run ended with an exit status, nothing was made outside the destination, and the
// console shows only the banner and well-formed status lines whose successes match the status.
//
// The fuzzer, the sweeps and the regression cases share these checks, so a fault found by one
// is described in the same words by all.
#ifndef SELFEXTRACT_TESTS_FUZZ_RUN_CHECKS_H_
#define SELFEXTRACT_TESTS_FUZZ_RUN_CHECKS_H_

#include <string>

#include "platform/memory/memory_platform.h"

// What the command tail tells the checks, read the way the stub reads it.
struct TailFacts {
  bool has_destination = false;
  std::string destination;            // the folded destination word
  std::string destination_directory;  // destination plus its separator: where output paths begin
  bool silent = false;                // -s
  bool names_only = false;            // -n
  bool one_line = false;              // -l
};

// Reads the tail as the platform hands it on (at most 126 bytes, ended by the first CR).
TailFacts read_tail_facts(const std::string& tail_text);

// Each check gives "" when the run keeps its rule, else a one-line description of the breach.

// Every created path and made directory is a level of the destination itself, or begins with the
// destination directory and continues with levels that hold no ':' and are neither "." nor "..",
// with no leading separator. Both '\' and '/' count as separators: DOS accepts either.
std::string check_paths_inside(const MemoryPlatform& run, const TailFacts& facts);

// The console is the banner (73 printable bytes, CR LF LF) and then status lines: a name of
// folded bytes (0x21 to 0xDF), then LF CR, or a failure word and " File Error!" LF CR; under -l a
// success has no line end and the next entry clears it with CR, as many blanks, CR. Under -s the
// console is empty. The successes shown equal the exit status modulo 256 (under -n -l a success
// with an empty name shows nothing, so there the status may count up to every create more),
// and each success names a file that exists.
std::string check_console(const MemoryPlatform& run, const TailFacts& facts);

// The run ended (dos_terminate recorded a code) and all checks above hold.
std::string check_run(const MemoryPlatform& run, const std::string& tail_text);

#endif  // SELFEXTRACT_TESTS_FUZZ_RUN_CHECKS_H_
