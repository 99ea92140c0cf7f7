// Binary-tree match finding over a window of 32,768 bytes, plus the nearest equal byte pair.
#include "packer/method1/tree_match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "packer/method1/common_length.h"
#include "packer/method1/method1_format.h"

namespace sfx {
namespace {

// No position: further back than any position reaches.
constexpr uint32_t kNone = uint32_t{1} << 31;

// Tables of 2^bits heads: about one per position searched, so that a small file does not pay
// for clearing tables made for large ones.
int hash_bits_for(size_t positions) {
  return std::clamp(static_cast<int>(std::bit_width(positions)), 10, 16);
}

}  // namespace

class TreeMatchFinder::Tree {
 public:
  Tree(std::span<const uint8_t> data, size_t base, size_t end, const TreeSearch& search)
      : data_(data.data()),
        size_(static_cast<uint32_t>(data.size())),
        depth_(search.depth),
        nice_length_(search.nice_length),
        hash_shift_(32 - hash_bits_for(end - base)),
        children_(new uint32_t[2 * size_t{kNodeSlots}]),  // links are set as a node goes in
        tree_root_(size_t{1} << (32 - hash_shift_), kNone),
        last_pair_(size_t{1} << (32 - hash_shift_), kNone) {}

  uint32_t nice_length() const { return nice_length_; }

  // Whether a position lies far enough before the end of the data for the comparisons that
  // read whole words (up to 7 bytes past nice_length).
  bool far_from_end(size_t pos) const { return size_ - pos >= nice_length_ + 8; }

  // Inserts pos into its tree. With kFind, also writes its matches of up to `available` bytes
  // (at least 2, and no further than the range searched) to out, rising in length, and returns
  // how many; without, available is 0. kFar: far_from_end(pos).
  template <bool kFind, bool kFar>
  int insert(uint32_t pos, uint32_t available, Match* out) {
    const uint8_t* const data = data_;
    const uint8_t* const here = data + pos;
    uint32_t left_in_data = size_ - pos;
    if (!kFar && left_in_data < 2) return 0;
    uint32_t pair = load16(here);
    uint32_t triple = 0;
    if (kFar) {
      uint32_t head;
      std::memcpy(&head, here, 4);
      triple = head & 0xFFFFFF;
    } else if (left_in_data >= 3) {
      triple = pair | (uint32_t{here[2]} << 16);
    }
    uint32_t& pair_slot = last_pair_[hash_of(pair)];
    uint32_t previous = pair_slot;
    pair_slot = pos;
    Match* next = out;
    // Matches are taken while longer than best; once one reaches all that is available (or
    // when no match fits), best stands above every length.
    uint32_t best = available >= kMinMatchLength ? 1 : ~uint32_t{0};
    // The table is hashed: the place found may hold another pair.
    if (kFind && available >= kMinMatchLength && pos - previous - 1 < kMaxDistance &&
        load16(data + previous) == pair) {
      uint32_t length = std::min(common_length(data + previous, here, 2, available), available);
      *next++ = {static_cast<uint16_t>(length), static_cast<uint16_t>(pos - previous)};
      best = length < available ? length : ~uint32_t{0};
    }
    if (!kFar && left_in_data < 3) return static_cast<int>(next - out);

    // The tree always compares nice_length bytes (fewer only at the end of the data), so that
    // its order holds for every later search; a match that long ends the walk.
    const uint32_t limit = kFar ? nice_length_ : std::min(left_in_data, nice_length_);
    uint32_t& root = tree_root_[hash_of(triple)];
    uint32_t candidate = root;
    root = pos;
    uint32_t* const children = children_.get();
    // Where the next position smaller (left) or greater (right) than pos is to be linked, and
    // how many bytes the nodes on each side are known to share with pos.
    uint32_t* left = children + 2 * (pos & kNodeMask);
    uint32_t* right = left + 1;
    uint32_t left_length = 0, right_length = 0;
    for (int steps = depth_;;) {
      // Positions are below 2^31 (method 1 holds less than 8.5 MB), so kNone lies beyond
      // reach of every one.
      uint32_t distance = pos - candidate;
      if (distance - 1 >= kMaxDistance || steps-- == 0) break;
      uint32_t* node = children + 2 * (candidate & kNodeMask);
      // Both links are read at once, so that their load overlaps the comparison.
      uint32_t smaller = node[0], greater = node[1];
      const uint8_t* there = here - distance;
      Comparison c = kFar ? compare_words(there, here, std::min(left_length, right_length), limit)
                          : compare_bytes(there, here, std::min(left_length, right_length), limit);
      if (kFind && c.length > best) {
        uint32_t length = c.length;
        if (length == limit && limit < available)
          length = common_length(there, here, limit, available);
        length = std::min(length, available);
        best = length < available ? length : ~uint32_t{0};
        // Distances rise with the lengths: the pair table holds the nearest pair, and the walk
        // goes from newer positions to older ones. A shorter match whose distance takes as many
        // bits costs the same as this one for each of its lengths: it gives the parser nothing
        // (as long as the parser prices each of its lengths), and this one takes its place.
        if (next != out && next[-1].length <= kEveryLengthPricedUpTo &&
            same_bit_width(next[-1].distance - 1, distance - 1))
          --next;
        if (next == out + MatchFinder::kMaxMatchesPerPosition) --next;
        *next++ = {static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
      }
      if (c.length >= limit) {
        // Equal as far as the tree looks: candidate's subtrees become pos's.
        *left = smaller;
        *right = greater;
        return static_cast<int>(next - out);
      }
      if (c.less) {
        // candidate goes to pos's left, and the walk on into its greater subtree.
        *left = candidate;
        left = node + 1;
        left_length = c.length;
        candidate = greater;
      } else {
        *right = candidate;
        right = node;
        right_length = c.length;
        candidate = smaller;
      }
    }
    *left = *right = kNone;
    return static_cast<int>(next - out);
  }

 private:
  // A node is reached only from positions at most kMaxDistance after it, while the node of the
  // position being inserted is written: a ring of more than kMaxDistance + 1 nodes.
  static constexpr uint32_t kNodeSlots = uint32_t{2} * kMaxDistance;
  static constexpr uint32_t kNodeMask = kNodeSlots - 1;

  uint32_t hash_of(uint32_t bytes) const { return (bytes * 2654435761u) >> hash_shift_; }

  static uint32_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }

  // For a, b > 0 or both 0: whether they have the same number of significant bits.
  static bool same_bit_width(uint32_t a, uint32_t b) { return (a ^ b) <= (a & b); }

  struct Comparison {
    uint32_t length;  // bytes in common from the start, at most the limit
    bool less;        // there < here at length; meaningless when length reaches the limit
  };
  // Eight bytes at a time, reading up to 7 bytes past limit. The order comes from the words
  // already loaded, read as big-endian numbers: the walk's next step depends on it, and it is
  // ready one instruction after the loads.
  [[gnu::always_inline]] static Comparison compare_words(const uint8_t* there, const uint8_t* here,
                                                         uint32_t from, uint32_t limit) {
    uint32_t n = from;
    uint64_t x, y;
    for (;;) {
      std::memcpy(&x, there + n, 8);
      std::memcpy(&y, here + n, 8);
      if (x != y) break;
      n += 8;
      if (n >= limit) return {limit, false};
    }
    n += static_cast<uint32_t>(__builtin_ctzll(x ^ y)) / 8;
    return {std::min(n, limit), __builtin_bswap64(x) < __builtin_bswap64(y)};
  }
  // The same, reading nothing at or past limit.
  [[gnu::always_inline]] static Comparison compare_bytes(const uint8_t* there, const uint8_t* here,
                                                         uint32_t from, uint32_t limit) {
    uint32_t n = common_length(there, here, from, limit);
    return {n, n < limit && there[n] < here[n]};
  }

  const uint8_t* data_;
  uint32_t size_;
  int depth_;
  uint32_t nice_length_;
  int hash_shift_;
  std::unique_ptr<uint32_t[]> children_;  // two per node slot: smaller, greater
  std::vector<uint32_t> tree_root_;
  std::vector<uint32_t> last_pair_;
};

TreeMatchFinder::TreeMatchFinder(std::span<const uint8_t> data, size_t base, size_t end,
                                 const TreeSearch& search)
    : tree_(new Tree(data, base, end, search)), next_(base) {}

TreeMatchFinder::~TreeMatchFinder() {
  delete tree_;
}

void TreeMatchFinder::insert_only(size_t pos) {
  if (tree_->far_from_end(pos))
    tree_->insert<false, true>(static_cast<uint32_t>(pos), 0, nullptr);
  else
    tree_->insert<false, false>(static_cast<uint32_t>(pos), 0, nullptr);
}

RangeMatches TreeMatchFinder::find(size_t start, size_t end) {
  for (; next_ < start; ++next_) insert_only(next_);
  RangeMatches found;
  size_t m = end - start;
  found.first.resize(m + 1);
  // Matches are written straight into the list, which always has room for one position's more.
  constexpr size_t kRoom = MatchFinder::kMaxMatchesPerPosition;
  found.list.resize(2 * m + kRoom);
  size_t used = 0;
  uint32_t nice_length = tree_->nice_length();
  size_t skip_until = 0;
  for (size_t k = 0; k < m; ++k) {
    found.first[k] = static_cast<uint32_t>(used);
    if (k < skip_until) {
      insert_only(start + k);
      continue;
    }
    if (used + kRoom > found.list.size()) found.list.resize(2 * found.list.size());
    Match* out = found.list.data() + used;
    uint32_t pos = static_cast<uint32_t>(start + k);
    uint32_t available = static_cast<uint32_t>(std::min<size_t>(m - k, kMaxMatchLength));
    int n = tree_->far_from_end(pos) ? tree_->insert<true, true>(pos, available, out)
                                     : tree_->insert<true, false>(pos, available, out);
    used += static_cast<size_t>(n);
    if (n > 0 && out[n - 1].length >= nice_length) skip_until = k + out[n - 1].length;
  }
  found.first[m] = static_cast<uint32_t>(used);
  found.list.resize(used);
  next_ = end;
  return found;
}

RangeMatches find_range_matches(std::span<const uint8_t> data, size_t start, size_t end,
                                const TreeSearch& search) {
  TreeMatchFinder finder(data, start > kMaxDistance ? start - kMaxDistance : 0, end, search);
  return finder.find(start, end);
}

}  // namespace sfx
