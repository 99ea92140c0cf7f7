// The shortest path through one chunk under a bit-exact cost model: the step of the near-optimal
// parser that is repeated for each model.
#ifndef SELFEXTRACT_PACKER_SHORTEST_PATH_H_
#define SELFEXTRACT_PACKER_SHORTEST_PATH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packer/method1/lz_command.h"
#include "packer/method1/method1_format.h"
#include "packer/method1/tree_match_finder.h"

namespace sfx {

// Bits per symbol of each table: code length plus extra bits.
struct CostModel {
  std::array<int, kTableSymbols> run{}, distance{}, length{};
};

struct ShortestPath {
  std::vector<Command> commands;  // cover the positions 0 .. output_bytes of the range
  int64_t cost = 0;  // the model's price in bits: values and literal bytes, no table definitions
};

// The cheapest commands for positions 0 .. m of a range whose matches are given (position k's
// are those of RangeMatches position k): literal runs and matches, as far as the format allows
// (a run ends the chunk early when it would pass 32,767 bytes). Ties go to the shorter of two
// matches, the earlier position, and the shorter literal run, so the result depends on nothing
// but the arguments.
ShortestPath shortest_path(const RangeMatches& matches, size_t m, const CostModel& model);

// The same through the baseline instructions of the machine only; for tests, which check that
// every route gives the same path.
ShortestPath shortest_path_baseline(const RangeMatches& matches, size_t m, const CostModel& model);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_SHORTEST_PATH_H_
