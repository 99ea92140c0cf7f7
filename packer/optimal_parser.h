// The near-optimal parser of the top levels: a shortest path over the chunk's positions under a
// bit-exact cost model taken from the chunk's own Huffman tables, iterated.
#ifndef SELFEXTRACT_PACKER_OPTIMAL_PARSER_H_
#define SELFEXTRACT_PACKER_OPTIMAL_PARSER_H_

#include <cstddef>
#include <span>

#include "packer/chunk_parse.h"
#include "packer/match_finder.h"

namespace sfx {

// Parses data[start, end) into one chunk, passes times: each pass prices values with the tables
// planned for the previous pass's result. Returns the cheapest parse seen.
ChunkParse parse_optimal(std::span<const uint8_t> data, size_t start, size_t end,
                         const MatchFinder& finder, int passes, const HeldTables& held);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_OPTIMAL_PARSER_H_
