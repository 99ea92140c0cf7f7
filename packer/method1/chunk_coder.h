// Turns the commands of one chunk into stream bits: chooses its three tables (a fresh definition
// or, where cheaper, count 0 to keep the table the decoder already holds), counts the exact cost,
// and writes the chunk.
#ifndef SELFEXTRACT_PACKER_CHUNK_CODER_H_
#define SELFEXTRACT_PACKER_CHUNK_CODER_H_

#include <array>
#include <cstdint>
#include <span>

#include "packer/method1/huffman_code.h"
#include "packer/method1/lz_command.h"
#include "packer/method1/method1_writer.h"

namespace sfx {

enum TableId { kRunTable = 0, kDistanceTable = 1, kLengthTable = 2 };
inline constexpr int kTablesPerChunk = 3;

// The tables as the decoder holds them between chunks of one block.
struct HeldTables {
  std::array<HuffmanCode, kTablesPerChunk> codes{};
  std::array<bool, kTablesPerChunk> defined{};
};

// Symbol counts of a chunk's values and the bits that do not depend on the tables.
struct ChunkStats {
  std::array<SymbolCounts, kTablesPerChunk> counts{};
  uint64_t fixed_bits = 0;  // literal bytes, extra bits and the command count
};

ChunkStats gather_stats(std::span<const Command> commands);

struct ChunkPlan {
  std::array<HuffmanCode, kTablesPerChunk> codes{};  // the code each value is written with
  std::array<bool, kTablesPerChunk> keep{};          // true: definition count 0
  uint64_t bits = 0;                                 // the chunk's exact size in stream bits
};

// Picks, per table, the cheaper of a fresh optimal code and the held table (when it codes every
// symbol the chunk uses). A table the chunk never uses is always kept with count 0, which the
// decoder accepts even when it holds no table, since it never decodes from it.
ChunkPlan plan_chunk(const ChunkStats& stats, const HeldTables& held);

// Writes the chunk: three definitions, the command count, then each run's value, its bytes and
// the match. chunk_data starts at the chunk's first output byte.
void write_chunk(Method1Writer& writer, std::span<const uint8_t> chunk_data,
                 std::span<const Command> commands, const ChunkPlan& plan);

// The decoder's tables after reading the chunk's definitions.
void hold_tables(HeldTables& held, const ChunkPlan& plan);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CHUNK_CODER_H_
