// The fast parsers of the low levels: take the longest match where it pays (greedy), or look
// one byte ahead first (lazy).
#ifndef SELFEXTRACT_PACKER_GREEDY_PARSER_H_
#define SELFEXTRACT_PACKER_GREEDY_PARSER_H_

#include <cstddef>
#include <functional>
#include <span>

#include "packer/chunk_parse.h"
#include "packer/match_finder.h"

namespace sfx {

// Parses data[start, end) into one chunk's commands and plans its tables against held. The
// chunk ends early when a literal run reaches 32,767 bytes where no match starts.
ChunkParse parse_greedy(std::span<const uint8_t> data, size_t start, size_t end,
                        const MatchFinder& finder, bool lazy, const HeldTables& held);

// The same over matches from elsewhere: longest(pos) gives the longest match at pos that ends
// at or before end (length 0 for none), as MatchFinder::find_longest does.
ChunkParse parse_greedy_with(size_t start, size_t end, bool lazy, const HeldTables& held,
                             const std::function<Match(size_t)>& longest);

// A rough cost in bits of a match with the following empty literal run, before any table
// exists; both parsers use it to judge whether a match beats literal bytes.
int estimated_match_bits(const Match& match);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_GREEDY_PARSER_H_
