// Hash chains over the whole file: an exact chain for byte pairs, a hashed one for triples.
#include "packer/method1/match_finder.h"

#include "packer/method1/common_length.h"
#include "packer/method1/method1_format.h"

namespace sfx {
namespace {

constexpr int kTripleHashBits = 16;

uint32_t triple_hash(const uint8_t* p) {
  uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kTripleHashBits);
}

}  // namespace

MatchFinder::MatchFinder(std::span<const uint8_t> data, int depth, uint32_t nice_length)
    : data_(data),
      depth_(depth),
      nice_length_(nice_length),
      previous_same_pair_(data.size(), -1),
      previous_same_triple_(data.size(), -1) {
  std::vector<int32_t> pair_head(1 << 16, -1);
  std::vector<int32_t> triple_head(1 << kTripleHashBits, -1);
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    uint32_t pair = data[i] | (uint32_t{data[i + 1]} << 8);
    previous_same_pair_[i] = pair_head[pair];
    pair_head[pair] = static_cast<int32_t>(i);
    if (i + 2 < data.size()) {
      uint32_t h = triple_hash(&data[i]);
      previous_same_triple_[i] = triple_head[h];
      triple_head[h] = static_cast<int32_t>(i);
    }
  }
}

uint32_t MatchFinder::match_length(size_t a, size_t b, uint32_t limit) const {
  return common_length(data_.data() + a, data_.data() + b, 0, limit);
}

int MatchFinder::find_all(size_t pos, size_t end, Match* out) const {
  if (end > data_.size()) end = data_.size();
  if (pos + kMinMatchLength > end) return 0;
  uint32_t limit = static_cast<uint32_t>(end - pos);
  if (limit > kMaxMatchLength) limit = kMaxMatchLength;
  int found = 0;
  uint32_t best = 1;

  int32_t pair = previous_same_pair_[pos];
  if (pair >= 0 && pos - pair <= kMaxDistance) {
    uint32_t length = match_length(pair, pos, limit);
    out[found++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(pos - pair)};
    best = length;
    if (best >= nice_length_ || best == limit) return found;
  }
  if (limit < 3) return found;
  int32_t candidate = previous_same_triple_[pos];
  for (int tries = depth_; candidate >= 0 && tries > 0; --tries) {
    size_t distance = pos - candidate;
    if (distance > kMaxDistance) break;
    // A longer match must agree on the byte just past the best one; checking it first skips most
    // candidates without a full comparison.
    if (data_[candidate + best] == data_[pos + best]) {
      uint32_t length = match_length(candidate, pos, limit);
      if (length > best) {
        best = length;
        if (found == kMaxMatchesPerPosition) --found;  // keep the longest in the last place
        out[found++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
        if (best >= nice_length_ || best == limit) break;
      }
    }
    candidate = previous_same_triple_[candidate];
  }
  return found;
}

Match MatchFinder::find_longest(size_t pos, size_t end) const {
  Match matches[kMaxMatchesPerPosition];
  int n = find_all(pos, end, matches);
  return n == 0 ? Match{0, 0} : matches[n - 1];
}

}  // namespace sfx
