// The hash-chain match finder of the greedy and lazy levels, against a search of every distance:
// it finds the longest earlier match inside the window and the range, the nearest among equals,
// and stops where its chain and length limits say.
#include "packer/method1/match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "packer/method1/method1_format.h"
#include "test_data.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kEveryPlace = INT_MAX;  // a depth that never ends a chain walk

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// What find_all should give at pos with a chain walk that is never cut short: walking the
// distances from the nearest, each match longer than every nearer one, until one reaches the
// limit (the range's end, the longest match, or nice_length).
std::vector<Match> every_distance(const Bytes& data, size_t pos, size_t end, uint32_t nice_length) {
  std::vector<Match> staircase;
  end = std::min(end, data.size());
  if (pos + kMinMatchLength > end) return staircase;
  const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(end - pos, kMaxMatchLength));
  uint32_t best = 1;
  for (size_t distance = 1; distance <= std::min<size_t>(pos, kMaxDistance); ++distance) {
    uint32_t length = 0;
    while (length < limit && data[pos - distance + length] == data[pos + length]) ++length;
    if (length <= best) continue;
    best = length;
    // The list holds so many; a longer match takes the last place.
    if (staircase.size() == MatchFinder::kMaxMatchesPerPosition) staircase.pop_back();
    staircase.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
    if (best >= nice_length || best == limit) break;
  }
  return staircase;
}

std::string text_of(const std::vector<Match>& matches) {
  std::ostringstream text;
  for (const Match& m : matches) text << "(" << m.length << "," << m.distance << ")";
  return text.str();
}

// Runs of 1 to 40 bytes of three values: at most places several distances give the same length.
Bytes short_runs(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < n)
    out.insert(out.end(), 1 + random() % 40, static_cast<uint8_t>(random() % 3));
  out.resize(n);
  return out;
}

std::vector<Match> find_all(const MatchFinder& finder, size_t pos, size_t end) {
  Match out[MatchFinder::kMaxMatchesPerPosition];
  return std::vector<Match>(out, out + finder.find_all(pos, end, out));
}

TEST(MatchFinder, FindsTheLongestMatchAndTheNearestAmongEqualsAtEveryPosition) {
  struct Case {
    const char* kind;
    Bytes data;
  };
  Bytes text_and_noise = testing::text_like(1000, 4);
  const Bytes noise = testing::random_bytes(800, 5);
  text_and_noise.insert(text_and_noise.end(), noise.begin(), noise.end());
  const Bytes text_again = testing::text_like(1000, 4);
  text_and_noise.insert(text_and_noise.end(), text_again.begin(), text_again.end());
  const Case cases[] = {
      {"text", testing::text_like(4000, 1)},
      {"long runs", testing::runs(1200, 2)},  // more than kMaxMatchesPerPosition rising matches
      {"short runs", short_runs(4000, 6)},    // many equal matches at once
      {"binary", testing::binary_records(4000, 3)},
      {"text, noise, the same text", text_and_noise},
  };
  for (const Case& c : cases) {
    for (uint32_t nice_length : {kMaxMatchLength, uint32_t{16}}) {
      SCOPED_TRACE(std::string(c.kind) + ", nice length " + std::to_string(nice_length));
      const MatchFinder finder(c.data, kEveryPlace, nice_length);
      // Every position of the whole file, then the last positions of a range that ends short
      // of it, where matches must stop at the range's end.
      const size_t short_end = c.data.size() - 700;
      for (auto [first, end] : {std::pair<size_t, size_t>{0, c.data.size()},
                                std::pair<size_t, size_t>{short_end - 300, short_end}}) {
        for (size_t pos = first; pos < end; ++pos) {
          const std::vector<Match> expected = every_distance(c.data, pos, end, nice_length);
          ASSERT_EQ(text_of(find_all(finder, pos, end)), text_of(expected))
              << "at " << pos << " of " << end;
          const Match longest = finder.find_longest(pos, end);
          const Match wanted = expected.empty() ? Match{0, 0} : expected.back();
          ASSERT_EQ(text_of({longest}), text_of({wanted})) << "at " << pos << " of " << end;
        }
      }
    }
  }
}

TEST(MatchFinder, ChoosesAsItShouldInSmallFixturesAndAtTheFilesEnds) {
  struct Case {
    const char* what;
    Bytes data;
    size_t pos, end;
    Match longest;
  };
  const Bytes zeros(kMaxMatchLength + 100, 0);
  const Case cases[] = {
      {"the nearest of three equal matches", bytes_of("abcd-abcd+abcd*abcd"), 15, 19, {4, 5}},
      {"a longer match farther back wins", bytes_of("abcdef-abc+abcdef"), 11, 17, {6, 11}},
      {"a pair is a match", bytes_of("xy-xy"), 3, 5, {2, 3}},
      {"nothing at the first byte", bytes_of("aaaa"), 0, 4, {0, 0}},
      {"an overlapping copy of the byte before", bytes_of("aaaa"), 1, 4, {3, 1}},
      {"the last two bytes", bytes_of("xy-xy"), 3, 99, {2, 3}},  // end clamped to the file
      {"one byte left is no match", bytes_of("xy-xy"), 4, 5, {0, 0}},
      {"nothing past the end", bytes_of("xy-xy"), 5, 5, {0, 0}},
      {"an empty file", Bytes{}, 0, 0, {0, 0}},
      {"a match is cut at the range's end", bytes_of("abcdef-abcdef"), 7, 10, {3, 7}},
      {"no match is longer than the longest allowed", zeros, 1, zeros.size(), {kMaxMatchLength, 1}},
  };
  for (const Case& c : cases) {
    const MatchFinder finder(c.data, kEveryPlace, kMaxMatchLength);
    EXPECT_EQ(text_of({finder.find_longest(c.pos, c.end)}), text_of({c.longest})) << c.what;
  }
}

TEST(MatchFinder, ReachesBackExactlyAsFarAsTheWindow) {
  // One earlier copy of the bytes at pos in filler that matches none of them: a copy of the
  // first two only (the byte pairs find it), or of 40 bytes behind a nearer copy of the first two
  // (the chains of three bytes find it).
  struct Case {
    const char* what;
    uint32_t distance;
    uint32_t copied;
    Match longest;
  };
  const Case cases[] = {
      {"a pair a whole window back", kMaxDistance, 2, {2, kMaxDistance}},
      {"a pair one byte farther", kMaxDistance + 1, 2, {0, 0}},
      {"a long match a whole window back", kMaxDistance, 40, {40, kMaxDistance}},
      {"a long match one byte farther", kMaxDistance + 1, 40, {2, 100}},
  };
  const size_t pos = 40000;
  for (const Case& c : cases) {
    Bytes data(pos + 100, 'a');
    for (uint32_t k = 0; k < 40; ++k) data[pos + k] = static_cast<uint8_t>(0x80 + k);
    data[pos + 40] = 'b';
    std::memcpy(&data[pos - c.distance], &data[pos], c.copied);
    data[pos - c.distance + c.copied] = 'c';
    if (c.copied > 2) {
      std::memcpy(&data[pos - 100], &data[pos], 2);
      data[pos - 100 + 2] = 'c';
    }
    const MatchFinder finder(data, kEveryPlace, kMaxMatchLength);
    EXPECT_EQ(text_of({finder.find_longest(pos, data.size())}), text_of({c.longest})) << c.what;
  }
}

TEST(MatchFinder, TriesNoMorePlacesThanItsDepth) {
  // "XYZ" at eight earlier places, each followed by another byte: the last "XYZ0" matches in
  // full only the farthest, the eighth place along the chain.
  const Bytes data = bytes_of("XYZ0.XYZ1.XYZ2.XYZ3.XYZ4.XYZ5.XYZ6.XYZ7.XYZ0");
  const size_t pos = data.size() - 4;
  EXPECT_EQ(text_of({MatchFinder(data, 8, kMaxMatchLength).find_longest(pos, data.size())}),
            text_of({{4, 40}}));
  EXPECT_EQ(text_of({MatchFinder(data, 7, kMaxMatchLength).find_longest(pos, data.size())}),
            text_of({{3, 5}}));
}

}  // namespace
}  // namespace sfx
