// Near-optimal parsing of one chunk: shortest paths under cost models taken from Huffman code
// lengths, at first those of a lazy parse over the same matches, then those planned for the
// previous pass's result, until they settle.
#include "packer/method1/optimal_parser.h"

#include <algorithm>
#include <vector>

#include "packer/method1/greedy_parser.h"
#include "packer/method1/method1_format.h"
#include "packer/method1/shortest_path.h"

namespace sfx {
namespace {

// Passes stop once the tables of a parse price it within this many thousandths of its model.
constexpr int64_t kSettled = 3;

std::array<int, kTableSymbols> symbol_costs(const CodeLengths& lengths) {
  int longest = 0;
  for (uint8_t l : lengths) longest = std::max<int>(longest, l);
  std::array<int, kTableSymbols> cost{};
  for (int s = 0; s < kTableSymbols; ++s) {
    // A symbol without a code would get one in a fresh table: price it a little above the
    // longest code so the parser uses it only where it clearly pays.
    int code = lengths[s] != 0 ? lengths[s] : std::max(longest, 2);
    cost[s] = code + symbol_extra_bits(s);
  }
  return cost;
}

CostModel model_from(const ChunkPlan& plan, const ChunkStats& stats) {
  CostModel model;
  std::array<CodeLengths, kTablesPerChunk> lengths;
  for (int t = 0; t < kTablesPerChunk; ++t) {
    // A kept table that the chunk never used says nothing about the chunk: price from counts.
    bool used = false;
    for (uint32_t c : stats.counts[t]) used |= c != 0;
    lengths[t] = used ? plan.codes[t].lengths : limited_code_lengths(stats.counts[t]);
  }
  model.run = symbol_costs(lengths[kRunTable]);
  model.distance = symbol_costs(lengths[kDistanceTable]);
  model.length = symbol_costs(lengths[kLengthTable]);
  return model;
}

ChunkParse finish_parse(std::vector<Command> commands) {
  ChunkParse parse;
  parse.commands = std::move(commands);
  for (const Command& c : parse.commands) parse.output_bytes += c.run + c.length;
  parse.stats = gather_stats(parse.commands);
  parse.plan = plan_chunk(parse.stats, HeldTables{});
  return parse;
}

// The bits of a parse's values and literal bytes under its plan, without the table definitions
// and the command count: what the shortest path adds up.
int64_t value_bits(const ChunkPlan& plan) {
  int64_t bits = static_cast<int64_t>(plan.bits) - kCommandCountBits;
  for (int t = 0; t < kTablesPerChunk; ++t)
    bits -= plan.keep[t] ? kTableCountBits : plan.codes[t].definition_bits();
  return bits;
}

bool better(const ChunkParse& a, const ChunkParse& b) {
  if (a.output_bytes != b.output_bytes) return a.output_bytes > b.output_bytes;
  return a.plan.bits < b.plan.bits;
}

}  // namespace

ChunkParse parse_optimal(const RangeMatches& matches, size_t start, size_t end, int passes) {
  // The first cost model comes from a lazy parse over the same matches.
  ChunkParse chosen = parse_greedy_with(start, end, true, HeldTables{}, [&](size_t pos) {
    size_t k = pos - start;
    return matches.first[k] == matches.first[k + 1] ? Match{0, 0}
                                                    : matches.list[matches.first[k + 1] - 1];
  });
  if (end == start) return chosen;
  CostModel model = model_from(chosen.plan, chosen.stats);
  for (int pass = 0; pass < passes; ++pass) {
    ShortestPath path = shortest_path(matches, end - start, model);
    int64_t priced = path.cost;  // what the model said it would cost
    ChunkParse parse = finish_parse(std::move(path.commands));
    int64_t coded = value_bits(parse.plan);  // what its own tables make of it
    bool improved = better(parse, chosen);
    // The costs have settled when a later pass finds nothing better. And another pass finds a
    // better parse only where the tables planned for this one price it well below the model it
    // was made with; below 0.3% the passes would only repeat it.
    bool last = (!improved && pass > 0) || (priced - coded) * 1000 <= kSettled * coded ||
                pass + 1 == passes;
    if (!last) model = model_from(parse.plan, parse.stats);
    if (improved) chosen = std::move(parse);
    if (last) break;
  }
  return chosen;
}

}  // namespace sfx
