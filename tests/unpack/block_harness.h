// Runs unpack_block on the in-memory platform: the block is the archive file "A", the output file
// "OUT"; the result, the output file and the request logs come back.
#ifndef SELFEXTRACT_TESTS_UNPACK_BLOCK_HARNESS_H_
#define SELFEXTRACT_TESTS_UNPACK_BLOCK_HARNESS_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"
#include "unpack/stream_state.h"

struct BlockRun {
  UnpackResult result;
  Bytes output;
  std::vector<uint16_t> read_sizes;   // asked, per read request of the archive
  std::vector<uint16_t> write_sizes;  // asked, per write request
};

// faults, when given, is called after the platform is set up and before the block runs.
BlockRun run_block(const Bytes& archive, uint16_t keep_packed = 0,
                   const std::function<void(MemoryPlatform&)>& faults = nullptr);

// Like run_block, but on the platform as the last block left it: regions and tables included.
BlockRun run_next_block(const Bytes& archive);

// "ok" or the code's name, for readable failures.
std::string describe(const UnpackResult& result);

#endif  // SELFEXTRACT_TESTS_UNPACK_BLOCK_HARNESS_H_
