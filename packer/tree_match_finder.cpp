// Binary-tree match finding over a window of 32,768 bytes, plus the nearest equal byte pair.
#include "packer/tree_match_finder.h"

#include <algorithm>
#include <cstring>

#include "packer/method1_format.h"

namespace sfx {
namespace {

constexpr int kHashBits = 16;
constexpr int32_t kNone = -1;

uint32_t triple_hash(const uint8_t* p) {
  uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

uint32_t common_length(const uint8_t* p, const uint8_t* q, uint32_t from, uint32_t limit) {
  uint32_t n = from;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, p + n, 8);
    std::memcpy(&y, q + n, 8);
    if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && p[n] == q[n]) ++n;
  return n;
}

}  // namespace

class TreeMatchFinder::Tree {
 public:
  Tree(std::span<const uint8_t> data, size_t base, size_t end, const TreeSearch& search)
      : data_(data.data()),
        size_(data.size()),
        base_(base),
        search_(search),
        children_(2 * (end - base)),
        tree_root_(size_t{1} << kHashBits, kNone),
        last_pair_(1 << 16, kNone) {}

  // Inserts pos into its tree; with out, also writes its matches that end at or before end
  // (rising lengths) and returns how many.
  int insert(size_t pos, size_t end, Match* out) {
    size_t left_in_data = size_ - pos;
    uint32_t available = static_cast<uint32_t>(std::min<size_t>(end - pos, kMaxMatchLength));
    if (!out) available = 0;
    int found = 0;
    uint32_t best = 1;
    if (left_in_data >= 2) {
      uint32_t pair = data_[pos] | (uint32_t{data_[pos + 1]} << 8);
      int32_t previous = last_pair_[pair];
      last_pair_[pair] = static_cast<int32_t>(pos);
      if (available >= 2 && previous != kNone && pos - previous <= kMaxDistance) {
        best = common_length(data_ + previous, data_ + pos, 2, available);
        out[found++] = {best, static_cast<uint32_t>(pos - previous)};
      }
    }
    if (left_in_data < 3) return found;

    // The tree always compares nice_length bytes (fewer only at the end of the data), so that
    // its order holds for every later search; a match that long ends the walk.
    uint32_t limit = static_cast<uint32_t>(std::min<size_t>(left_in_data, search_.nice_length));
    const uint8_t* here = data_ + pos;
    int32_t& root = tree_root_[triple_hash(here)];
    int32_t candidate = root;
    root = static_cast<int32_t>(pos);
    // Where the next position smaller (left) or greater (right) than pos is to be linked.
    int32_t* left = &children_[2 * (pos - base_)];
    int32_t* right = left + 1;
    uint32_t left_length = 0, right_length = 0;
    for (int steps = search_.depth;; --steps) {
      if (candidate == kNone || pos - candidate > kMaxDistance || steps == 0) {
        *left = *right = kNone;
        break;
      }
      int32_t* node = &children_[2 * (candidate - base_)];
      const uint8_t* there = data_ + candidate;
      uint32_t length = common_length(there, here, std::min(left_length, right_length), limit);
      if (length > best && best < available) {
        uint32_t usable = std::min(length, available);
        if (length == limit && limit < available)
          usable = common_length(there, here, limit, available);
        best = usable;
        if (found == MatchFinder::kMaxMatchesPerPosition) --found;
        out[found++] = {usable, static_cast<uint32_t>(pos - candidate)};
      }
      if (length >= limit) {
        // Equal as far as the tree looks: candidate's subtrees become pos's.
        *left = node[0];
        *right = node[1];
        break;
      }
      if (there[length] < here[length]) {
        *left = candidate;
        left = node + 1;
        candidate = *left;
        left_length = length;
      } else {
        *right = candidate;
        right = node;
        candidate = *right;
        right_length = length;
      }
    }
    return found;
  }

  uint32_t nice_length() const { return search_.nice_length; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t base_;
  TreeSearch search_;
  std::vector<int32_t> children_;  // two per position from base_: smaller, greater
  std::vector<int32_t> tree_root_;
  std::vector<int32_t> last_pair_;
};

TreeMatchFinder::TreeMatchFinder(std::span<const uint8_t> data, size_t base, size_t end,
                                 const TreeSearch& search)
    : tree_(new Tree(data, base, end, search)), next_(base) {}

TreeMatchFinder::~TreeMatchFinder() {
  delete tree_;
}

RangeMatches TreeMatchFinder::find(size_t start, size_t end) {
  for (; next_ < start; ++next_) tree_->insert(next_, end, nullptr);
  RangeMatches found;
  size_t m = end - start;
  found.first.resize(m + 1);
  found.list.reserve(m * 2);
  Match buffer[MatchFinder::kMaxMatchesPerPosition];
  uint32_t nice_length = tree_->nice_length();
  size_t skip_until = 0;
  for (size_t k = 0; k < m; ++k) {
    found.first[k] = static_cast<uint32_t>(found.list.size());
    if (k < skip_until) {
      tree_->insert(start + k, end, nullptr);
      continue;
    }
    int n = tree_->insert(start + k, end, buffer);
    found.list.insert(found.list.end(), buffer, buffer + n);
    if (n > 0 && buffer[n - 1].length >= nice_length) skip_until = k + buffer[n - 1].length;
  }
  found.first[m] = static_cast<uint32_t>(found.list.size());
  next_ = end;
  return found;
}

RangeMatches find_range_matches(std::span<const uint8_t> data, size_t start, size_t end,
                                const TreeSearch& search) {
  TreeMatchFinder finder(data, start > kMaxDistance ? start - kMaxDistance : 0, end, search);
  return finder.find(start, end);
}

}  // namespace sfx
