// The shortest path of one chunk under a bit-exact cost model.
//
// The chunk is a strict alternation: literal run, match, literal run, ..., literal run. So the
// graph has two kinds of points per position k: "after a match" (best[k], where a literal run
// begins; position 0 counts as one) and "at the end of a literal run" (run_end[k], where a match
// or the chunk's end follows). A literal run of r bytes from i to k costs 8r plus the code and
// extra bits of r, which depend only on r's symbol (its bit length). For each symbol the
// cheapest i lies in a sliding window of positions: short runs take the minimum of each window
// from small rings of window minima, long runs share one monotonic queue. Matches go from
// run_end[k] to best[k + L].
//
// Why it is shaped this way:
// - A match prices eight of its lengths at once, without a branch: which match wins a point is
//   as good as random. Lanes beyond the match's reach are priced out of the race by a penalty
//   read from a table, not masked.
// - The same source is compiled twice, once for the machine's baseline vector unit and once for
//   AVX2 where the processor has it (eight lanes in one register, a minimum and a blend in one
//   instruction each). Both do the same integer arithmetic, so the path cannot depend on which
//   one ran.
#include "packer/method1/shortest_path.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace sfx {
namespace {

constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max() / 4;
// Every length up to this is tried; beyond it, only the longest of each length symbol and the
// match's full length, since lengths of one symbol cost the same.
constexpr uint32_t kAllLengthsUpTo = kEveryLengthPricedUpTo;

// Eight lanes of costs or match indices: one match prices eight lengths at once. The point after
// a match records how the cheapest way gets there as the match's index in RangeMatches::list,
// one word, so that it is compared and stored like the costs.
typedef int32_t Lanes __attribute__((vector_size(32)));
constexpr uint32_t kLanes = 8;

// Loads and stores of lanes at any alignment; macros, since a function that takes or returns
// eight lanes has a different calling convention with and without AVX.
#define SFX_LOAD_LANES(v, p) std::memcpy(&(v), (p), sizeof(Lanes))
#define SFX_STORE_LANES(p, v) std::memcpy((p), &(v), sizeof(Lanes))

// Added to the lanes of a group that lie beyond a match's last length: read at
// kPenaltyZero + length - last, it is 0 up to the last length and kPriceless after it, which
// no cost it is added to can beat (kUnreached + kPriceless still fits an int32).
constexpr int32_t kPriceless = int32_t{1} << 30;
constexpr int kPenaltyZero = kAllLengthsUpTo + kLanes;
struct Penalties {
  int32_t value[kPenaltyZero + 2 * kLanes];
  constexpr Penalties() : value{} {
    for (int i = 0; i < kPenaltyZero + 2 * static_cast<int>(kLanes); ++i)
      value[i] = i <= kPenaltyZero ? 0 : kPriceless;
  }
};
constexpr Penalties kPenalties;

// Runs of up to 15 bytes (symbols 0 to 4) are priced exactly. Longer runs share one window of
// starts, and the run from its cheapest start is priced with that run's own symbol: among runs
// that long the 8 bits per byte decide, and the code of the run's value differs by a few bits.
// (Pricing runs of up to 127 bytes exactly gave the same sizes on the corpora, for more time.)
constexpr uint32_t kLongRunFrom = 16;

// The starts of the long runs that end at k, with best[i] - 8i rising from front to back; of
// equal keys, the later start. The pass keeps its head and tail in locals.
struct LongRunStart {
  int32_t key;
  uint32_t start;
};
// More than the window's 32,752 starts.
constexpr uint32_t kLongRunSlots = uint32_t{1} << 15;

// The arrays of one pass. Kept per thread: a chunk's come to about a megabyte, which a fresh
// allocation would map and fault in again for every chunk.
struct ParseSpace {
  std::vector<int32_t> best, run_end;
  std::vector<int32_t> best_step;  // a match index, where best[k] < kUnreached
  std::vector<LongRunStart> long_runs = std::vector<LongRunStart>(kLongRunSlots);
};

ParseSpace& parse_space() {
  thread_local ParseSpace space;
  return space;
}

int32_t run_cost(const CostModel& model, uint32_t run) {
  return 8 * static_cast<int32_t>(run) + model.run[value_symbol(run)];
}

// The forward pass: fills best, run_end and best_step.
[[gnu::always_inline]] inline void relax_all(const RangeMatches& matches, size_t m,
                                             const CostModel& model, ParseSpace& space) {
  // A group of lanes may reach kLanes - 1 points past m: they are read and kept as they are.
  space.best.assign(m + kLanes, kUnreached);
  space.run_end.assign(m + 1, kUnreached);
  space.best_step.resize(m + kLanes);
  int32_t* best = space.best.data();
  int32_t* run_end = space.run_end.data();
  int32_t* best_step = space.best_step.data();
  const uint32_t* first = matches.first.data();
  const Match* list = matches.list.data();
  LongRunStart* long_runs = space.long_runs.data();
  constexpr uint32_t kLongRunMask = kLongRunSlots - 1;
  uint32_t head = 0, tail = 0;

  int32_t length_cost_upto[kAllLengthsUpTo + kLanes] = {};
  for (uint32_t length = kMinMatchLength; length <= kAllLengthsUpTo; ++length)
    length_cost_upto[length] = model.length[value_symbol(length - kMinMatchLength)];
  int32_t distance_cost[kTableSymbols], length_cost[kTableSymbols], run_cost_of[kTableSymbols];
  for (int s = 0; s < kTableSymbols; ++s) {
    distance_cost[s] = model.distance[s];
    length_cost[s] = model.length[s];
    run_cost_of[s] = model.run[s];
  }
  // The window minima of the runs of symbols 2 to 4: for each position i, the least key over
  // the 2, 4 and 8 positions up to i, each in a ring of the last 16 (windows reach back 8 more).
  constexpr uint32_t kRing = 16;
  int32_t pairs[kRing], quads[kRing], octets[kRing];
  std::fill(pairs, pairs + kRing, kUnreached);
  std::fill(quads, quads + kRing, kUnreached);
  std::fill(octets, octets + kRing, kUnreached);
  best[0] = 0;

  // key: best[k] - 8k, the cost of a run that starts at k less 8 bits for every byte before k.
  // An unreached point's key stays above kUnreached - 8m, so every run from it stays unreached.
  int32_t previous_key = kUnreached;
  for (size_t k = 0; k <= m; ++k) {
    uint32_t k32 = static_cast<uint32_t>(k);
    int32_t eight_k = 8 * static_cast<int32_t>(k);
    int32_t key = best[k] - eight_k;
    int32_t pair = std::min(key, previous_key);
    int32_t two_back = pairs[(k32 - 2) % kRing];
    int32_t quad = std::min(pair, two_back);
    int32_t four_back = quads[(k32 - 4) % kRing];
    int32_t octet = std::min(quad, four_back);
    // Runs of 0, 1, 2-3, 4-7 and 8-15 bytes.
    int32_t cheapest = std::min(key + run_cost_of[0], previous_key + run_cost_of[1]);
    cheapest = std::min(cheapest, two_back + run_cost_of[2]);
    cheapest = std::min(cheapest, four_back + run_cost_of[3]);
    cheapest = std::min(cheapest, octets[(k32 - 8) % kRing] + run_cost_of[4]);
    pairs[k32 % kRing] = pair;
    quads[k32 % kRing] = quad;
    octets[k32 % kRing] = octet;
    previous_key = key;
    cheapest += eight_k;
    if (k >= kLongRunFrom) {
      uint32_t enter = k32 - kLongRunFrom;
      if (best[enter] < kUnreached) {
        int32_t enter_key = best[enter] - 8 * static_cast<int32_t>(enter);
        // Mostly a new least key, which empties the queue: compressed data pays less than 8
        // bits a byte, so best[i] - 8i keeps falling.
        if (tail == head || long_runs[head & kLongRunMask].key >= enter_key) {
          head = tail = 0;
        } else {
          while (long_runs[(tail - 1) & kLongRunMask].key >= enter_key) --tail;
        }
        long_runs[tail++ & kLongRunMask] = {enter_key, enter};
      }
      // Starts more than kMaxLiteralRun back leave the window.
      while (tail != head && long_runs[head & kLongRunMask].start + kMaxLiteralRun < k32) ++head;
      if (tail != head) {
        const LongRunStart& front = long_runs[head & kLongRunMask];
        cheapest =
            std::min(cheapest, front.key + eight_k + run_cost_of[value_symbol(k32 - front.start)]);
      }
    }
    if (cheapest >= kUnreached) continue;
    run_end[k] = cheapest;
    if (k == m) continue;

    uint32_t previous_length = kMinMatchLength - 1;
    int32_t* best_here = best + k;
    int32_t* step_here = best_step + k;
    uint32_t room = static_cast<uint32_t>(m - k);  // matches may reach past a shorter parse
    for (uint32_t j = first[k], after = first[k + 1]; j < after; ++j) {
      uint32_t match_length = std::min<uint32_t>(list[j].length, room);
      if (match_length <= previous_length) break;
      int32_t base = cheapest + distance_cost[value_symbol(list[j].distance - 1u)];
      Lanes step = {};
      step += static_cast<int32_t>(j);
      uint32_t all_upto = std::min(match_length, kAllLengthsUpTo);
      const int32_t* penalty = kPenalties.value + kPenaltyZero - static_cast<int32_t>(all_upto);
      for (uint32_t length = previous_length + 1; length <= all_upto; length += kLanes) {
        Lanes length_cost_here, penalty_here, old_cost, old_step;
        SFX_LOAD_LANES(length_cost_here, length_cost_upto + length);
        SFX_LOAD_LANES(penalty_here, penalty + length);
        SFX_LOAD_LANES(old_cost, best_here + length);
        SFX_LOAD_LANES(old_step, step_here + length);
        Lanes cost = base + length_cost_here + penalty_here;
        Lanes take = cost < old_cost;
        Lanes new_cost = (cost & take) | (old_cost & ~take);
        Lanes new_step = (step & take) | (old_step & ~take);
        SFX_STORE_LANES(best_here + length, new_cost);
        SFX_STORE_LANES(step_here + length, new_step);
      }
      // Beyond, only the longest length of each length symbol, and the match's own length.
      for (uint32_t length = std::max(previous_length, all_upto) + 1; length <= match_length;
           ++length) {
        uint32_t value = length - kMinMatchLength;
        uint32_t last_of_symbol = (uint32_t{1} << value_symbol(value)) - 1 + kMinMatchLength;
        length = std::min(last_of_symbol, match_length);
        int32_t cost = base + length_cost[value_symbol(length - kMinMatchLength)];
        if (cost < best_here[length]) {
          best_here[length] = cost;
          step_here[length] = static_cast<int32_t>(j);
        }
      }
      previous_length = match_length;
    }
  }
}

// Follows the recorded steps back from the end.
ShortestPath trace_back(const RangeMatches& matches, size_t m, const CostModel& model,
                        const ParseSpace& space) {
  const int32_t* best = space.best.data();
  const int32_t* run_end = space.run_end.data();
  const uint32_t* first = matches.first.data();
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
  ShortestPath path;
  path.cost = run_end[end];
  std::vector<Command>& commands = path.commands;
  uint32_t k = static_cast<uint32_t>(end);
  uint32_t run_from = run_start(k);
  commands.push_back({k - run_from, 0, 0});
  k = run_from;
  while (k > 0) {
    uint32_t j = static_cast<uint32_t>(space.best_step[k]);
    // The match's position: the last whose matches begin at or before j. It lies between k
    // less the match's full length and k - kMinMatchLength, a short search near k.
    uint32_t nearest = k - std::min<uint32_t>(k, matches.list[j].length);
    uint32_t from = static_cast<uint32_t>(
        std::upper_bound(first + nearest, first + (k - kMinMatchLength + 1), j) - first - 1);
    run_from = run_start(from);
    commands.push_back({from - run_from, matches.list[j].distance, k - from});
    k = run_from;
  }
  std::reverse(commands.begin(), commands.end());
  return path;
}

#if defined(__x86_64__) || defined(__i386__)
#define SFX_HAVE_AVX2_ROUTE 1
__attribute__((target("avx2"))) void relax_all_avx2(const RangeMatches& matches, size_t m,
                                                    const CostModel& model, ParseSpace& space) {
  relax_all(matches, m, model, space);
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void relax_all_baseline(const RangeMatches& matches, size_t m, const CostModel& model,
                        ParseSpace& space) {
  relax_all(matches, m, model, space);
}

}  // namespace

ShortestPath shortest_path(const RangeMatches& matches, size_t m, const CostModel& model) {
  ParseSpace& space = parse_space();
#ifdef SFX_HAVE_AVX2_ROUTE
  if (has_avx2()) {
    relax_all_avx2(matches, m, model, space);
    return trace_back(matches, m, model, space);
  }
#endif
  relax_all_baseline(matches, m, model, space);
  return trace_back(matches, m, model, space);
}

ShortestPath shortest_path_baseline(const RangeMatches& matches, size_t m, const CostModel& model) {
  ParseSpace& space = parse_space();
  relax_all_baseline(matches, m, model, space);
  return trace_back(matches, m, model, space);
}

}  // namespace sfx
