// What a parser gives the block encoder for one chunk: the commands, their symbol counts, the
// tables chosen for them and the number of output bytes they cover (which may fall short of the
// range offered, when a stretch without matches would need a literal run longer than the format
// allows).
#ifndef SELFEXTRACT_PACKER_CHUNK_PARSE_H_
#define SELFEXTRACT_PACKER_CHUNK_PARSE_H_

#include <cstddef>
#include <vector>

#include "packer/method1/chunk_coder.h"
#include "packer/method1/lz_command.h"

namespace sfx {

struct ChunkParse {
  std::vector<Command> commands;
  ChunkStats stats;  // of the commands, kept for planning them again against other tables
  ChunkPlan plan;
  size_t output_bytes = 0;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CHUNK_PARSE_H_
