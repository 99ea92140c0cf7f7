// Finds the matches of every position of one range for the near-optimal parser: for each
// position, matches of rising length, each with the smallest distance seen for its length.
//
// The finder keeps the positions of the last 32,768 bytes in a binary tree per 3-byte hash,
// ordered by the bytes that follow them, with the newest position at the root. Inserting a
// position walks the tree once and meets, on the way, the older positions closest to it in that
// order, which are the ones with the longest matches; a bounded walk therefore finds long matches
// that a hash chain of the same length would miss.
//
// The tree is built for the range alone, starting 32,768 bytes before it, so that ranges can be
// searched independently and the result depends only on the data and the range.
#ifndef SELFEXTRACT_PACKER_TREE_MATCH_FINDER_H_
#define SELFEXTRACT_PACKER_TREE_MATCH_FINDER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "packer/method1/match_finder.h"

namespace sfx {

// The parsers price every length of a match up to this one, and beyond it only the longest length
// of each length symbol and the match's own length.
inline constexpr uint32_t kEveryLengthPricedUpTo = 32;

// The matches of positions start .. end - 1: those of position start + k are
// list[first[k] .. first[k + 1]). Of two matches whose distances take as many bits, the shorter
// is left out when it is at most kEveryLengthPricedUpTo long: the longer costs the same at each
// of its lengths.
struct RangeMatches {
  std::vector<uint32_t> first;
  std::vector<Match> list;
};

struct TreeSearch {
  int depth;             // tree nodes visited per position at most
  uint32_t nice_length;  // a match this long ends the search and is taken whole: the positions
                         // it covers get no matches of their own
};

class TreeMatchFinder {
 public:
  // Positions base .. end - 1 can be searched; the tree starts empty at base.
  TreeMatchFinder(std::span<const uint8_t> data, size_t base, size_t end, const TreeSearch& search);
  ~TreeMatchFinder();

  // The matches of start .. end - 1, each ending at or before end. The positions from where
  // the last call ended (or from base) up to start go into the tree first. Calls come in
  // ascending order of start.
  RangeMatches find(size_t start, size_t end);

 private:
  class Tree;
  void insert_only(size_t pos);
  Tree* tree_;
  size_t next_;
};

// One range on its own: a finder that starts 32,768 bytes before start.
RangeMatches find_range_matches(std::span<const uint8_t> data, size_t start, size_t end,
                                const TreeSearch& search);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_TREE_MATCH_FINDER_H_
