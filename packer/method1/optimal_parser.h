// The near-optimal parser of the top levels: a shortest path over the chunk's positions under a
// bit-exact cost model taken from the chunk's own Huffman tables, iterated.
#ifndef SELFEXTRACT_PACKER_OPTIMAL_PARSER_H_
#define SELFEXTRACT_PACKER_OPTIMAL_PARSER_H_

#include <cstddef>

#include "packer/method1/chunk_parse.h"
#include "packer/method1/tree_match_finder.h"

namespace sfx {

// Parses [start, end) into one chunk from the matches of that range, passes times: each pass
// prices values with the tables planned for the previous pass's result. Returns the cheapest
// parse seen. The parse does not depend on the tables the decoder holds, so chunks can be parsed
// in any order; its plan is made against no held tables.
ChunkParse parse_optimal(const RangeMatches& matches, size_t start, size_t end, int passes);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_OPTIMAL_PARSER_H_
