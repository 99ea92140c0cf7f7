// Shortest-path parsing of one chunk under a bit-exact cost model.
//
// The chunk is a strict alternation: literal run, match, literal run, ..., literal run. So the
// graph has two kinds of points per position k: "after a match" (best[k], where a literal run
// begins; position 0 counts as one) and "at the end of a literal run" (run_end[k], where a match
// or the chunk's end follows). A literal run of r bytes from i to k costs 8r plus the code and
// extra bits of r, which depend only on r's symbol (its bit length). For each of the 16 symbols
// the cheapest i lies in a sliding window of positions, so a monotonic queue per symbol finds
// run_end[k] exactly in constant time per symbol. Matches go from run_end[k] to best[k + L].
//
// Costs come from Huffman code lengths: at first those of the tables the decoder already holds
// (or of a lazy parse), then, pass after pass, those planned for the previous pass's result.
#include "packer/optimal_parser.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "packer/greedy_parser.h"
#include "packer/method1_format.h"

namespace sfx {
namespace {

constexpr int64_t kUnreached = std::numeric_limits<int64_t>::max() / 4;
// Every length up to this is tried; beyond it, only the longest of each length symbol and the
// match's full length, since lengths of one symbol cost the same.
constexpr uint32_t kAllLengthsUpTo = 64;

struct CostModel {
  std::array<int, kTableSymbols> run{}, distance{}, length{};  // code bits + extra bits
};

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

// The matches of every position of the chunk, found once and reused by every pass.
struct ChunkMatches {
  std::vector<uint32_t> first;  // matches of position k: list[first[k] .. first[k + 1])
  std::vector<Match> list;
};

ChunkMatches find_chunk_matches(size_t start, size_t end, const MatchFinder& finder,
                                uint32_t nice_length) {
  ChunkMatches found;
  size_t m = end - start;
  found.first.resize(m + 1);
  Match buffer[MatchFinder::kMaxMatchesPerPosition];
  size_t skip_until = 0;
  for (size_t k = 0; k < m; ++k) {
    found.first[k] = static_cast<uint32_t>(found.list.size());
    if (k < skip_until) continue;  // inside a long match: taking it whole is as good
    int n = finder.find_all(start + k, end, buffer);
    found.list.insert(found.list.end(), buffer, buffer + n);
    if (n > 0 && buffer[n - 1].length >= nice_length) skip_until = k + buffer[n - 1].length;
  }
  found.first[m] = static_cast<uint32_t>(found.list.size());
  return found;
}

struct Step {
  uint32_t from;      // best: where the match began; run_end: where the run began
  uint32_t distance;  // best only
};

// A queue of positions whose best[i] - 8i rises from front to back.
class MonotonicQueue {
 public:
  void reset(size_t capacity) {
    slots_.resize(capacity);
    head_ = tail_ = 0;
  }
  void push(uint32_t i, const std::vector<int64_t>& key) {
    while (tail_ > head_ && key[slots_[tail_ - 1]] >= key[i]) --tail_;
    slots_[tail_++] = i;
  }
  void drop_before(int64_t first) {
    while (tail_ > head_ && static_cast<int64_t>(slots_[head_]) < first) ++head_;
  }
  bool empty() const { return head_ == tail_; }
  uint32_t front() const { return slots_[head_]; }

 private:
  std::vector<uint32_t> slots_;
  size_t head_ = 0, tail_ = 0;
};

std::vector<Command> shortest_parse(const ChunkMatches& matches, size_t m, const CostModel& model) {
  std::vector<int64_t> best(m + 1, kUnreached), run_end(m + 1, kUnreached);
  std::vector<int64_t> key(m + 1, 0);  // best[i] - 8i
  std::vector<Step> best_step(m + 1), run_step(m + 1);
  std::array<MonotonicQueue, kTableSymbols> queues;
  for (auto& q : queues) q.reset(m + 1);
  best[0] = 0;

  for (size_t k = 0; k <= m; ++k) {
    if (best[k] < kUnreached) key[k] = best[k] - 8 * static_cast<int64_t>(k);
    // Runs ending at k: for symbol s, lengths lo..hi, so starts k - hi .. k - lo.
    for (int s = 0; s < kTableSymbols; ++s) {
      int64_t lo = s < 2 ? s : int64_t{1} << (s - 1);
      int64_t hi = s < 2 ? s : (int64_t{1} << s) - 1;
      int64_t enter = static_cast<int64_t>(k) - lo;
      if (enter >= 0 && best[enter] < kUnreached) queues[s].push(static_cast<uint32_t>(enter), key);
      queues[s].drop_before(static_cast<int64_t>(k) - hi);
      if (queues[s].empty()) continue;
      uint32_t i = queues[s].front();
      int64_t cost = key[i] + 8 * static_cast<int64_t>(k) + model.run[s];
      if (cost < run_end[k]) {
        run_end[k] = cost;
        run_step[k] = {i, 0};
      }
    }
    if (k == m || run_end[k] >= kUnreached) continue;
    uint32_t previous_length = kMinMatchLength - 1;
    for (uint32_t j = matches.first[k]; j < matches.first[k + 1]; ++j) {
      const Match& match = matches.list[j];
      int64_t base = run_end[k] + model.distance[value_symbol(match.distance - 1)];
      for (uint32_t length = previous_length + 1; length <= match.length; ++length) {
        if (length > kAllLengthsUpTo && length != match.length) {
          // Jump to the longest length of this length's symbol (or the match's end).
          uint32_t value = length - kMinMatchLength;
          uint32_t last_of_symbol = (uint32_t{1} << value_symbol(value)) - 1 + kMinMatchLength;
          length = std::min(last_of_symbol, match.length);
        }
        int64_t cost = base + model.length[value_symbol(length - kMinMatchLength)];
        if (cost < best[k + length]) {
          best[k + length] = cost;
          best_step[k + length] = {static_cast<uint32_t>(k), match.distance};
        }
      }
      previous_length = match.length;
    }
  }

  // The chunk ends at m, or where the last run that the format allows ends.
  size_t end = m;
  while (run_end[end] >= kUnreached) --end;
  std::vector<Command> commands;
  uint32_t k = static_cast<uint32_t>(end);
  uint32_t run_from = run_step[k].from;
  commands.push_back({k - run_from, 0, 0});
  k = run_from;
  while (k > 0) {
    Step match = best_step[k];
    run_from = run_step[match.from].from;
    commands.push_back({match.from - run_from, match.distance, k - match.from});
    k = run_from;
  }
  std::reverse(commands.begin(), commands.end());
  return commands;
}

ChunkParse finish_parse(std::vector<Command> commands, const HeldTables& held) {
  ChunkParse parse;
  parse.commands = std::move(commands);
  for (const Command& c : parse.commands) parse.output_bytes += c.run + c.length;
  parse.plan = plan_chunk(gather_stats(parse.commands), held);
  return parse;
}

bool better(const ChunkParse& a, const ChunkParse& b) {
  if (a.output_bytes != b.output_bytes) return a.output_bytes > b.output_bytes;
  return a.plan.bits < b.plan.bits;
}

}  // namespace

ChunkParse parse_optimal(std::span<const uint8_t> /*data*/, size_t start, size_t end,
                         const MatchFinder& finder, int passes, const HeldTables& held) {
  ChunkMatches matches = find_chunk_matches(start, end, finder, finder.nice_length());
  // The first cost model comes from a lazy parse over the same matches.
  ChunkParse chosen = parse_greedy_with(start, end, true, held, [&](size_t pos) {
    size_t k = pos - start;
    return matches.first[k] == matches.first[k + 1] ? Match{0, 0}
                                                    : matches.list[matches.first[k + 1] - 1];
  });
  if (end == start) return chosen;
  ChunkStats stats = gather_stats(chosen.commands);
  CostModel model = model_from(chosen.plan, stats);
  for (int pass = 0; pass < passes; ++pass) {
    ChunkParse parse = finish_parse(shortest_parse(matches, end - start, model), held);
    ChunkStats parse_stats = gather_stats(parse.commands);
    model = model_from(parse.plan, parse_stats);
    bool improved = better(parse, chosen);
    if (improved)
      chosen = std::move(parse);
    else if (pass > 0)
      break;  // the costs have settled
  }
  return chosen;
}

}  // namespace sfx
