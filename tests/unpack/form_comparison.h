// Runs one block through every decoder and CRC form that this machine can run and compares
// everything a run leaves: the result, the output file, the read and write requests, and the
// region bytes that nothing may write. Host builds only.
#ifndef SELFEXTRACT_TESTS_UNPACK_FORM_COMPARISON_H_
#define SELFEXTRACT_TESTS_UNPACK_FORM_COMPARISON_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/unpack/block_harness.h"
#include "unpack/host/cpu_paths.h"

// Every pair of forms this CPU can run, the reference decoder with the bytewise CRC first.
std::vector<UnpackPaths> runnable_paths();

std::string describe(UnpackPaths paths);

// unpack_block of block with the forms given, on a fresh platform. Sets regions_untouched to
// whether the window's last 4 KB and output byte 65,535 kept the bytes they had before the run.
BlockRun run_block_with(const Bytes& block, UnpackPaths paths, bool& regions_untouched);

// "" when every runnable form gives what the first gives, else what differed and with which form.
// The forms in use afterwards are those in use before.
std::string compare_forms(const Bytes& block);

// A compressed block with some of its stream bytes changed, or cut short, or with a header field
// changed; sometimes its packed CRC made to match again, so that decoding goes on to the end.
Bytes damaged_block(const Bytes& block, std::mt19937& random);

// A compressed block whose stream is random bytes behind a random first table definition.
Bytes random_block(std::mt19937& random);

#endif  // SELFEXTRACT_TESTS_UNPACK_FORM_COMPARISON_H_
