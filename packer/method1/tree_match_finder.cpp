// Binary-tree match finding over a window of 32,768 bytes, plus the nearest equal byte pair.
#include "packer/method1/tree_match_finder.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "packer/method1/common_length.h"
#include "packer/method1/method1_format.h"

namespace sfx {
namespace {

constexpr int32_t kNone = -1;

// Tables of 2^bits heads: about one per position searched, so that a small file does not pay
// for clearing tables made for large ones.
int hash_bits_for(size_t positions) {
  return std::clamp(static_cast<int>(std::bit_width(positions)), 10, 16);
}

uint32_t hash_of(uint32_t bytes, int bits) {
  return (bytes * 2654435761u) >> (32 - bits);
}

}  // namespace

class TreeMatchFinder::Tree {
 public:
  Tree(std::span<const uint8_t> data, size_t base, size_t end, const TreeSearch& search)
      : data_(data.data()),
        size_(data.size()),
        base_(base),
        search_(search),
        hash_bits_(hash_bits_for(end - base)),
        children_(new int32_t[2 * (end - base)]),  // each node's links are set as it goes in
        tree_root_(size_t{1} << hash_bits_, kNone),
        last_pair_(size_t{1} << hash_bits_, kNone) {}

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
      int32_t& last = last_pair_[hash_of(pair, hash_bits_)];
      int32_t previous = last;
      last = static_cast<int32_t>(pos);
      // The table is hashed: the place found may hold another pair.
      if (available >= 2 && previous != kNone && pos - previous <= kMaxDistance &&
          data_[previous] == data_[pos] && data_[previous + 1] == data_[pos + 1]) {
        best = common_length(data_ + previous, data_ + pos, 2, available);
        out[found++] = {best, static_cast<uint32_t>(pos - previous)};
      }
    }
    if (left_in_data < 3) return found;

    // The tree always compares nice_length bytes (fewer only at the end of the data), so that
    // its order holds for every later search; a match that long ends the walk.
    uint32_t limit = static_cast<uint32_t>(std::min<size_t>(left_in_data, search_.nice_length));
    const uint8_t* here = data_ + pos;
    uint32_t triple = here[0] | (uint32_t{here[1]} << 8) | (uint32_t{here[2]} << 16);
    int32_t& root = tree_root_[hash_of(triple, hash_bits_)];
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
      // Read the node's links before comparing, so that their load overlaps the comparison
      // (the compiler may not move it above the stores to out, which it must assume alias).
      int32_t smaller = node[0], greater = node[1];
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
        *left = smaller;
        *right = greater;
        break;
      }
      if (there[length] < here[length]) {
        *left = candidate;
        left = node + 1;
        candidate = greater;
        left_length = length;
      } else {
        *right = candidate;
        right = node;
        candidate = smaller;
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
  int hash_bits_;
  std::unique_ptr<int32_t[]> children_;  // two per position from base_: smaller, greater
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
    for (int i = 0; i < n; ++i) found.list.push_back(buffer[i]);  // few: no call to memmove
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
