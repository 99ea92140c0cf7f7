// One fuzz case: a command tail and a self-extracting file, both taken from the fuzzer's bytes,
// run as a whole stub run on the in-memory platform and judged by the checks of run_checks.h.
//
// Layout of the bytes (every byte string decodes to some case):
//   byte 0   bits 0-5: the options -s -r -e -n -l -c; bits 6-7: where the option words stand
//   byte 1   low nibble: destination word (kDestinations); high nibble: pattern word (kPatterns)
//   byte 2   low nibble: count of free tail bytes; high nibble: a second pattern word
//   byte 3   host faults: bits 0-3 a write limit of that many times 6,000 bytes (0: only the
//            overall bound below), bit 4 the limit's write taking part and reporting the count
//            instead of failing, bit 5 DOS 2 (no program path: builtin_name is opened); bits
//            6-7 unused (the platform's read faults start at a file offset, so any of them also
//            fails the trailer read at the end and only repeats the load failures)
//   then     the free tail bytes, appended as one more word (any byte, a CR included)
//   the rest the self-extracting file, installed as the program's own file
// Missing leading bytes count as 0, so short inputs still run the stub.
#ifndef SELFEXTRACT_TESTS_FUZZ_FUZZ_CASE_H_
#define SELFEXTRACT_TESTS_FUZZ_FUZZ_CASE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/memory/memory_platform.h"

constexpr size_t kFuzzSelectorBytes = 4;

// Upper bound of what one run may write over all its files. Method 1 expands a few bytes into
// tens of kilobytes, and a directory may send thousands of entries to one block, so without a
// bound a tiny input could fill memory; past it writes fail as on a full disk (" Write").
constexpr uint64_t kFuzzWriteLimit = 16u << 20;

enum FuzzOption : uint8_t {
  kFuzzSilent = 1 << 0,
  kFuzzRecurse = 1 << 1,
  kFuzzStopOnError = 1 << 2,
  kFuzzNamesOnly = 1 << 3,
  kFuzzOneLine = 1 << 4,
  kFuzzKeepPacked = 1 << 5,
  kFuzzOptionsFirst = 1 << 6,  // placement 1: no destination, every other word a pattern
};

enum FuzzFault : uint8_t {
  kFuzzWriteLimitUnit = 1 << 0,  // bits 0-3: the write limit in units of 6,000 bytes
  kFuzzShortWrite = 1 << 4,
  kFuzzDos2 = 1 << 5,
};

struct FuzzCase {
  std::string tail;    // the command tail text, without its CR
  Bytes file;          // the self-extracting file
  uint8_t faults = 0;  // FuzzFault bits
};

FuzzCase decode_fuzz_case(const uint8_t* data, size_t size);

// The inverse for seeds: selector bytes (no free bytes) in front of the file; options is the
// whole byte 0, placement bits included.
Bytes encode_fuzz_case(uint8_t options, uint8_t destination, uint8_t pattern,
                       uint8_t second_pattern, const Bytes& file, uint8_t faults = 0);

// Installs the case and its faults on a freshly reset in-memory platform, runs the stub and
// checks the run, and that the parts of the regions that nothing may write were not written.
// Gives "" or the description of the first breach; the platform keeps the run's record.
std::string run_fuzz_case(const FuzzCase& fuzz_case);

#endif  // SELFEXTRACT_TESTS_FUZZ_FUZZ_CASE_H_
