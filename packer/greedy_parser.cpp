// Greedy and lazy parsing with a fixed estimate of what a match costs.
#include "packer/greedy_parser.h"

#include "packer/method1_format.h"

namespace sfx {

int estimated_match_bits(const Match& match) {
  // Typical code lengths: about 3 bits for a distance symbol, 2 for a length symbol and 1 for
  // the empty literal run that follows, plus the exact extra bits.
  return symbol_extra_bits(value_symbol(match.distance - 1)) + 3 +
         symbol_extra_bits(value_symbol(match.length - kMinMatchLength)) + 2 + 1;
}

namespace {

int match_gain(const Match& match) {
  if (match.length == 0) return 0;
  return 8 * static_cast<int>(match.length) - estimated_match_bits(match);
}

}  // namespace

ChunkParse parse_greedy(std::span<const uint8_t> /*data*/, size_t start, size_t end,
                        const MatchFinder& finder, bool lazy, const HeldTables& held) {
  return parse_greedy_with(start, end, lazy, held,
                           [&](size_t pos) { return finder.find_longest(pos, end); });
}

ChunkParse parse_greedy_with(size_t start, size_t end, bool lazy, const HeldTables& held,
                             const std::function<Match(size_t)>& longest) {
  ChunkParse parse;
  size_t pos = start;
  size_t run_start = start;
  while (pos < end) {
    bool run_full = pos - run_start == kMaxLiteralRun;
    Match match = longest(pos);
    int gain = match_gain(match);
    if (run_full && match.length == 0) break;  // the chunk has to end here
    if (gain <= 0 && !run_full) {
      ++pos;
      continue;
    }
    if (lazy && !run_full && pos + 1 < end) {
      Match next = longest(pos + 1);
      if (match_gain(next) > gain + 8) {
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
  parse.plan = plan_chunk(gather_stats(parse.commands), held);
  return parse;
}

}  // namespace sfx
