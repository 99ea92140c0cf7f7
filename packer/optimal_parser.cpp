// Placeholder until the shortest-path parser lands: lazy parsing.
#include "packer/optimal_parser.h"

#include "packer/greedy_parser.h"

namespace sfx {

ChunkParse parse_optimal(std::span<const uint8_t> data, size_t start, size_t end,
                         const MatchFinder& finder, int, const HeldTables& held) {
  return parse_greedy(data, start, end, finder, true, held);
}

}  // namespace sfx
