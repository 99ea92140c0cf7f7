// Greedy and lazy parsing with a fixed estimate of what a match costs.
#include "packer/method1/greedy_parser.h"

namespace sfx {

ChunkParse parse_greedy(size_t start, size_t end, const MatchFinder& finder, bool lazy,
                        const HeldTables& held) {
  return parse_greedy_with(start, end, lazy, held,
                           [&](size_t pos) { return finder.find_longest(pos, end); });
}

}  // namespace sfx
