// Good self-extracting files and command tails that the fuzzer starts from and the sweeps cut
// and flip: stored and compressed blocks, one and many chunks, several records, the raw copy,
// patterns and display options.
#ifndef SELFEXTRACT_TESTS_FUZZ_SEED_ARCHIVES_H_
#define SELFEXTRACT_TESTS_FUZZ_SEED_ARCHIVES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_case.h"
#include "tests/support/archive_builder.h"

struct SeedCase {
  std::string name;
  uint8_t options;      // FuzzOption bits
  uint8_t destination;  // index into the fuzz case's destination words
  uint8_t pattern;      // index into its pattern words
  uint8_t second_pattern;
  Bytes file;
  uint8_t expected_extracted;  // the exit status of the run
  uint8_t faults = 0;          // FuzzFault bits

  Bytes fuzz_input() const {
    return encode_fuzz_case(options, destination, pattern, second_pattern, file, faults);
  }
};

// A few records: the root with README and MAIN.TXT (stored), SUB\ with DATA.BIN (stored) and
// SUB\DEEP\ with MAN.TXT (compressed, one chunk).
BuiltArchive several_records_archive();

// A compressed block of six chunks (about 90 KB unpacked) whose matches reach back across the
// flushes into earlier chunks' output; contents receives what it decodes to.
Bytes multi_chunk_block(Bytes* contents = nullptr);

// One file MULTI.DAT, holding the multi-chunk block.
BuiltArchive multi_chunk_archive();

// File contents, different for each seed value: letters with little repetition, words that
// compress well, and noise.
Bytes text_bytes(size_t size, uint32_t seed);
Bytes prose_bytes(size_t size, uint32_t seed);
Bytes binary_bytes(size_t size, uint32_t seed);

// Made by the packer library: the root with README.TXT (level 9), SUB\ with DATA.BIN (level 0,
// stored) and SUB\DEEP\ with BOOK.TXT (100 KB of prose, several chunks) and NOISE.BIN (forced
// to method 1 although it does not shrink).
Bytes packer_archive();

// One stored file BIG.BIN of the given size.
BuiltArchive stored_archive(size_t size);

std::vector<SeedCase> seed_cases();

#endif  // SELFEXTRACT_TESTS_FUZZ_SEED_ARCHIVES_H_
