// Shortest-path parsing of one chunk under a bit-exact cost model.
//
// The chunk is a strict alternation: literal run, match, literal run, ..., literal run. So the
// graph has two kinds of points per position k: "after a match" (best[k], where a literal run
// begins; position 0 counts as one) and "at the end of a literal run" (run_end[k], where a match
// or the chunk's end follows). A literal run of r bytes from i to k costs 8r plus the code and
// extra bits of r, which depend only on r's symbol (its bit length). For each symbol the
// cheapest i lies in a sliding window of positions: short runs take the minimum of each window
// from a small table, long runs share one monotonic queue. Matches go from run_end[k] to
// best[k + L].
//
// Costs come from Huffman code lengths: at first those of a lazy parse over the same matches,
// then those planned for the previous pass's result, until they settle.
#include "packer/method1/optimal_parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "packer/method1/greedy_parser.h"
#include "packer/method1/method1_format.h"

namespace sfx {
namespace {

constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max() / 4;
// Every length up to this is tried; beyond it, only the longest of each length symbol and the
// match's full length, since lengths of one symbol cost the same.
constexpr uint32_t kAllLengthsUpTo = 32;
// Passes stop once the tables of a parse price it within this many thousandths of its model.
constexpr int64_t kSettled = 3;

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

// Four lanes of costs or match indices, so that one match prices four lengths at once.
typedef int32_t Lanes __attribute__((vector_size(16)));

Lanes load_lanes(const int32_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store_lanes(int32_t* p, Lanes v) {
  std::memcpy(p, &v, sizeof v);
}

// The point after a match records how the cheapest way gets there as the match's index in
// RangeMatches::list: one word, which the pass compares and stores four at a time.
constexpr uint32_t kLanes = 4;

// Runs of up to 15 bytes (symbols 0 to 4) are priced exactly. Longer runs share one window of
// starts, and the run from its cheapest start is priced with that run's own symbol: among runs
// that long the 8 bits per byte decide, and the code of the run's value differs by a few bits.
// (Pricing runs of up to 127 bytes exactly gave the same sizes on the corpora, for more time.)
constexpr int kExactRunSymbols = 5;
constexpr uint32_t kLongRunFrom = uint32_t{1} << (kExactRunSymbols - 1);

// The starts of the long runs that end at k, with best[i] - 8i rising from front to back.
class LongRunStarts {
 public:
  LongRunStarts() : slots_(kSize) {}
  void reset() { head_ = tail_ = 0; }
  void push(uint32_t i, int32_t key) {
    while (tail_ != head_ && slots_[(tail_ - 1) & kMask].key >= key) --tail_;
    slots_[tail_++ & kMask] = {key, i};
  }
  // Forgets the starts before first; false when none is left.
  bool drop_before(int64_t first) {
    while (tail_ != head_ && static_cast<int64_t>(slots_[head_ & kMask].start) < first) ++head_;
    return tail_ != head_;
  }
  int32_t front_key() const { return slots_[head_ & kMask].key; }
  uint32_t front() const { return slots_[head_ & kMask].start; }

 private:
  static constexpr uint32_t kSize = uint32_t{1} << 15;  // more than the window's 32,752 starts
  static constexpr uint32_t kMask = kSize - 1;
  struct Slot {
    int32_t key;
    uint32_t start;
  };
  std::vector<Slot> slots_;
  uint32_t head_ = 0, tail_ = 0;
};

// The cheapest start of a shorter literal run that ends at k, per symbol of the run's length:
// symbol s (s >= 2) covers the lengths 2^(s-1) .. 2^s - 1, so its starts form the window of 2^(s-1)
// positions from k - 2^s + 1. Level j of this table holds the minimum of best[i] - 8i over the
// 2^j positions from i, each level in a ring just long enough for the windows still to come.
class WindowMinima {
 public:
  WindowMinima() : slots_(kSlots) {}
  void reset(int32_t empty) { std::fill(slots_.begin(), slots_.end(), empty); }

  // Takes key = best[k] - 8k and completes every level's entry that ends at k.
  void add(uint32_t k, int32_t key) {
    int32_t* slots = slots_.data();
    uint32_t at = k + kBias;
    slots[slot(0, at)] = key;
    // The entry of level j that ends at k joins the older half from level j - 1 with the newer
    // half, which is the entry just completed one level down.
    int32_t newer = key;
#pragma GCC unroll 16
    for (int j = 1; j < kLevels; ++j) {
      uint32_t first = at - (uint32_t{1} << j) + 1;
      newer = std::min(newer, slots[slot(j - 1, first)]);
      slots[slot(j, first)] = newer;
    }
  }
  // The minimum over the starts of runs of symbol s (2 to 15) that end at k.
  int32_t window(uint32_t k, int s) const {
    return slots_[slot(s - 1, k + kBias - (uint32_t{1} << s) + 1)];
  }

 private:
  static constexpr int kLevels = kExactRunSymbols - 1;             // windows of 1 to 8 starts
  static constexpr uint32_t kBias = uint32_t{1} << kTableSymbols;  // keeps indices positive
  // Level j keeps its last 2^(j + 1) entries, behind those of the levels below it.
  static constexpr uint32_t kSlots = (uint32_t{1} << (kLevels + 1)) - 2;
  static constexpr uint32_t slot(int j, uint32_t i) {
    return (uint32_t{2} << j) - 2 + (i & ((uint32_t{2} << j) - 1));
  }

  std::vector<int32_t> slots_;
};

// The arrays of one shortest-path pass, kept from pass to pass.
struct ParseSpace {
  std::vector<int32_t> best, run_end;
  std::vector<int32_t> best_step;  // a match index, where best[k] < kUnreached
  WindowMinima minima;
  LongRunStarts long_runs;
};

int32_t run_cost(const CostModel& model, uint32_t run) {
  return 8 * static_cast<int32_t>(run) + model.run[value_symbol(run)];
}

std::vector<Command> shortest_parse(const RangeMatches& matches, size_t m, const CostModel& model,
                                    ParseSpace& space) {
  std::vector<int32_t>& best = space.best;
  std::vector<int32_t>& run_end = space.run_end;
  // A group of lanes may reach kLanes - 1 points past m: they are read and kept as they are.
  best.assign(m + kLanes, kUnreached);
  run_end.assign(m + 1, kUnreached);
  space.best_step.resize(m + kLanes);
  int32_t* best_step = space.best_step.data();
  WindowMinima& minima = space.minima;
  minima.reset(kUnreached);
  LongRunStarts& long_runs = space.long_runs;
  long_runs.reset();
  std::array<int32_t, kAllLengthsUpTo + kLanes> length_cost_upto{};
  for (uint32_t length = kMinMatchLength; length <= kAllLengthsUpTo; ++length)
    length_cost_upto[length] = model.length[value_symbol(length - kMinMatchLength)];
  std::array<int32_t, kTableSymbols> distance_cost{};
  for (int s = 0; s < kTableSymbols; ++s) distance_cost[s] = model.distance[s];
  best[0] = 0;

  for (size_t k = 0; k <= m; ++k) {
    uint32_t k32 = static_cast<uint32_t>(k);
    int32_t eight_k = 8 * static_cast<int32_t>(k);
    minima.add(k32, best[k] < kUnreached ? best[k] - eight_k : kUnreached);
    int32_t cheapest = best[k] < kUnreached ? best[k] + model.run[0] : kUnreached;
    if (k >= 1 && best[k - 1] < kUnreached)
      cheapest = std::min(cheapest, best[k - 1] + 8 + model.run[1]);
    int longest_symbol = std::min<int>(value_symbol(k32), kExactRunSymbols - 1);
#pragma GCC unroll 16
    for (int s = 2; s <= longest_symbol; ++s)
      cheapest = std::min(cheapest, minima.window(k32, s) + eight_k + model.run[s]);
    if (k >= kLongRunFrom) {
      uint32_t enter = k32 - kLongRunFrom;
      if (best[enter] < kUnreached)
        long_runs.push(enter, best[enter] - 8 * static_cast<int32_t>(enter));
      if (long_runs.drop_before(static_cast<int64_t>(k) - kMaxLiteralRun)) {
        uint32_t run = k32 - long_runs.front();
        cheapest =
            std::min(cheapest, long_runs.front_key() + eight_k + model.run[value_symbol(run)]);
      }
    }
    if (cheapest >= kUnreached) continue;
    run_end[k] = cheapest;
    if (k == m) continue;

    uint32_t previous_length = kMinMatchLength - 1;
    int32_t* best_here = best.data() + k;
    uint32_t room = static_cast<uint32_t>(m - k);  // matches may reach past a shorter parse
    for (uint32_t j = matches.first[k]; j < matches.first[k + 1]; ++j) {
      Match match = matches.list[j];
      if (match.length > room) match.length = room;
      if (match.length <= previous_length) break;
      int32_t base = cheapest + distance_cost[value_symbol(match.distance - 1)];
      int32_t step = static_cast<int32_t>(j);
      uint32_t length = previous_length + 1;
      uint32_t all_upto = std::min(match.length, kAllLengthsUpTo);
      int32_t* step_here = best_step + k;
      // Four lengths at a time and without a branch: which match wins a point is hard to
      // predict. Lanes past all_upto belong to no length of this match and keep their values.
      const Lanes lane_offsets = {0, 1, 2, 3};
      const Lanes last = static_cast<int32_t>(all_upto) - lane_offsets;
      for (; length <= all_upto; length += kLanes) {
        Lanes cost = base + load_lanes(length_cost_upto.data() + length);
        Lanes old_cost = load_lanes(best_here + length);
        Lanes take = (cost < old_cost) & (static_cast<int32_t>(length) <= last);
        store_lanes(best_here + length, (cost & take) | (old_cost & ~take));
        Lanes old_step = load_lanes(step_here + length);
        store_lanes(step_here + length, (step & take) | (old_step & ~take));
      }
      length = std::max(previous_length, all_upto) + 1;
      // Beyond, only the longest length of each length symbol, and the match's own length.
      for (; length <= match.length; ++length) {
        uint32_t value = length - kMinMatchLength;
        uint32_t last_of_symbol = (uint32_t{1} << value_symbol(value)) - 1 + kMinMatchLength;
        length = std::min(last_of_symbol, match.length);
        int32_t cost = base + model.length[value_symbol(length - kMinMatchLength)];
        if (cost < best_here[length]) {
          best_here[length] = cost;
          step_here[length] = step;
        }
      }
      previous_length = match.length;
    }
  }

  // The start of the cheapest run that ends at k: the shortest whose cost gives run_end[k].
  auto run_start = [&](uint32_t k) {
    for (uint32_t run = 0;; ++run) {
      uint32_t i = k - run;
      if (best[i] < kUnreached && best[i] + run_cost(model, run) == run_end[k]) return i;
    }
  };
  // The chunk ends at m, or where the last run that the format allows ends.
  size_t end = m;
  while (run_end[end] >= kUnreached) --end;
  std::vector<Command> commands;
  uint32_t k = static_cast<uint32_t>(end);
  uint32_t run_from = run_start(k);
  commands.push_back({k - run_from, 0, 0});
  k = run_from;
  while (k > 0) {
    uint32_t j = static_cast<uint32_t>(best_step[k]);
    // The match's position: the last whose matches begin at or before j. It lies between k
    // less the match's full length and k - kMinMatchLength, a short search near k.
    auto first = matches.first.begin();
    uint32_t nearest = k - std::min(k, matches.list[j].length);
    uint32_t from = static_cast<uint32_t>(
        std::upper_bound(first + nearest, first + (k - kMinMatchLength + 1), j) - first - 1);
    run_from = run_start(from);
    commands.push_back({from - run_from, matches.list[j].distance, k - from});
    k = run_from;
  }
  std::reverse(commands.begin(), commands.end());
  return commands;
}

ChunkParse finish_parse(std::vector<Command> commands, ChunkStats& stats) {
  ChunkParse parse;
  parse.commands = std::move(commands);
  for (const Command& c : parse.commands) parse.output_bytes += c.run + c.length;
  stats = gather_stats(parse.commands);
  parse.plan = plan_chunk(stats, HeldTables{});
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
  ChunkStats stats = gather_stats(chosen.commands);
  CostModel model = model_from(chosen.plan, stats);
  // Kept per thread: a chunk's arrays come to about a megabyte, which a fresh allocation
  // would map and fault in again for every chunk.
  thread_local ParseSpace space;
  for (int pass = 0; pass < passes; ++pass) {
    ChunkParse parse = finish_parse(shortest_parse(matches, end - start, model, space), stats);
    int64_t priced = space.run_end[parse.output_bytes];  // what the model said it would cost
    int64_t coded = value_bits(parse.plan);              // what its own tables make of it
    bool improved = better(parse, chosen);
    // The costs have settled when a later pass finds nothing better. And another pass finds a
    // better parse only where the tables planned for this one price it well below the model it
    // was made with; below 0.3% the passes would only repeat it.
    bool last = (!improved && pass > 0) || (priced - coded) * 1000 <= kSettled * coded ||
                pass + 1 == passes;
    if (!last) model = model_from(parse.plan, stats);
    if (improved) chosen = std::move(parse);
    if (last) break;
  }
  return chosen;
}

}  // namespace sfx
