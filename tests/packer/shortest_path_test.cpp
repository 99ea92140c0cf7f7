// The shortest path is the same through every vector route the processor may take, so that no
// archive depends on the machine that made it; and its commands cover the range with real
// matches, priced as the model says.
#include "packer/method1/shortest_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "packer/method1/method1_format.h"
#include "packer/method1/tree_match_finder.h"
#include "test_data.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

// What the model charges for the commands: what the path's cost must come to.
int64_t priced(const std::vector<Command>& commands, const CostModel& model) {
  int64_t bits = 0;
  for (const Command& c : commands) {
    bits += 8 * int64_t{c.run} + model.run[value_symbol(c.run)];
    if (c.length == 0) continue;
    bits += model.distance[value_symbol(c.distance - 1)];
    bits += model.length[value_symbol(c.length - kMinMatchLength)];
  }
  return bits;
}

TEST(ShortestPath, EveryRouteFindsTheSamePathOfRealMatches) {
  Bytes mixed = testing::text_like(100000, 7);
  Bytes noise = testing::random_bytes(40000, 8);  // long runs, priced through the queue
  mixed.insert(mixed.begin() + 50000, noise.begin(), noise.end());
  struct Case {
    const char* kind;
    Bytes data;
  };
  const Case cases[] = {
      {"text", testing::text_like(120000, 1)},
      {"runs", testing::runs(120000, 2)},
      {"binary", testing::binary_records(120000, 3)},
      {"text with noise", mixed},
  };
  // A flat model, and one that makes short runs and near distances cheap.
  CostModel flat, skewed;
  for (int s = 0; s < kTableSymbols; ++s) {
    flat.run[s] = flat.distance[s] = flat.length[s] = 4 + symbol_extra_bits(s);
    skewed.run[s] = 1 + s + symbol_extra_bits(s);
    skewed.distance[s] = 15 - s / 2 + symbol_extra_bits(s);
    skewed.length[s] = 2 + s + symbol_extra_bits(s);
  }
  for (const Case& c : cases) {
    size_t start = 40000;
    size_t end = std::min(c.data.size(), start + 65535);
    RangeMatches matches = find_range_matches(c.data, start, end, TreeSearch{16, 128});
    for (const CostModel* model : {&flat, &skewed}) {
      std::string label = std::string(c.kind) + (model == &flat ? ", flat" : ", skewed");
      ShortestPath path = shortest_path(matches, end - start, *model);
      ShortestPath baseline = shortest_path_baseline(matches, end - start, *model);
      ASSERT_EQ(path.commands.size(), baseline.commands.size()) << label;
      for (size_t i = 0; i < path.commands.size(); ++i) {
        const Command& a = path.commands[i];
        const Command& b = baseline.commands[i];
        ASSERT_TRUE(a.run == b.run && a.distance == b.distance && a.length == b.length)
            << label << ": command " << i;
      }
      EXPECT_EQ(path.cost, baseline.cost) << label;
      EXPECT_EQ(path.cost, priced(path.commands, *model)) << label;

      size_t pos = start;
      for (const Command& command : path.commands) {
        ASSERT_LE(command.run, kMaxLiteralRun) << label;
        pos += command.run;
        if (command.length == 0) continue;
        ASSERT_GE(command.length, kMinMatchLength) << label;
        ASSERT_LE(pos + command.length, end) << label;
        ASSERT_EQ(std::memcmp(&c.data[pos - command.distance], &c.data[pos], command.length), 0)
            << label << " at " << pos;
        pos += command.length;
      }
      EXPECT_EQ(path.commands.back().length, 0u) << label;
      EXPECT_EQ(pos, end) << label;
    }
  }
}

}  // namespace
}  // namespace sfx
