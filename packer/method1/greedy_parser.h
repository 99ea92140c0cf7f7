// The fast parsers of the low levels: take the longest match where it pays (greedy), or look
// one byte ahead first (lazy).
#ifndef SELFEXTRACT_PACKER_GREEDY_PARSER_H_
#define SELFEXTRACT_PACKER_GREEDY_PARSER_H_

#include <cstddef>

#include "packer/method1/chunk_coder.h"
#include "packer/method1/chunk_parse.h"
#include "packer/method1/match_finder.h"
#include "packer/method1/method1_format.h"

namespace sfx {

// Parses [start, end) of the finder's data into one chunk's commands and plans its tables against
// held. The chunk ends early when a literal run reaches 32,767 bytes where no match starts.
ChunkParse parse_greedy(size_t start, size_t end, const MatchFinder& finder, bool lazy,
                        const HeldTables& held);

// A rough cost in bits of a match with the following empty literal run, before any table
// exists; both parsers use it to judge whether a match beats literal bytes.
inline int estimated_match_bits(const Match& match) {
  // Typical code lengths: about 3 bits for a distance symbol, 2 for a length symbol and 1 for
  // the empty literal run that follows, plus the exact extra bits.
  return symbol_extra_bits(value_symbol(match.distance - 1)) + 3 +
         symbol_extra_bits(value_symbol(match.length - kMinMatchLength)) + 2 + 1;
}

// The same over matches from elsewhere: longest(pos) gives the longest match at pos that ends
// at or before end (length 0 for none), as MatchFinder::find_longest does. A template, so that
// the call per position is inlined.
template <typename Longest>
ChunkParse parse_greedy_with(size_t start, size_t end, bool lazy, const HeldTables& held,
                             const Longest& longest) {
  auto gain_of = [](const Match& match) {
    if (match.length == 0) return 0;
    return 8 * static_cast<int>(match.length) - estimated_match_bits(match);
  };
  ChunkParse parse;
  size_t pos = start;
  size_t run_start = start;
  while (pos < end) {
    bool run_full = pos - run_start == kMaxLiteralRun;
    Match match = longest(pos);
    int gain = gain_of(match);
    if (run_full && match.length == 0) break;  // the chunk has to end here
    if (gain <= 0 && !run_full) {
      ++pos;
      continue;
    }
    if (lazy && !run_full && pos + 1 < end) {
      Match next = longest(pos + 1);
      if (gain_of(next) > gain + 8) {
        ++pos;
        continue;
      }
    }
    parse.commands.push_back(
        {static_cast<uint32_t>(pos - run_start), match.distance, match.length});
    pos += match.length;
    run_start = pos;
  }
  parse.commands.push_back({static_cast<uint32_t>(pos - run_start), 0, 0});
  parse.output_bytes = pos - start;
  parse.stats = gather_stats(parse.commands);
  parse.plan = plan_chunk(parse.stats, held);
  return parse;
}

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_GREEDY_PARSER_H_
