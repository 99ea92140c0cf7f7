// Finds earlier copies of the bytes at a position, for the greedy and lazy parsers.
//
// The chains are built once over the whole file, so any range of it can be parsed again (a chunk
// that has to be cut shorter is parsed a second time) without undoing insertions. Matches reach
// back at most 32,768 bytes, which is the decoder's history; they never need more, since a
// distance never exceeds the bytes already produced.
#ifndef SELFEXTRACT_PACKER_MATCH_FINDER_H_
#define SELFEXTRACT_PACKER_MATCH_FINDER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

// Both fit 16 bits: lengths are at most 32,769 and distances at most 32,768. The top levels keep
// a list of these for every position of a chunk.
struct Match {
  uint16_t length;
  uint16_t distance;
};

class MatchFinder {
 public:
  // depth: how many earlier places with the same three bytes are tried at most;
  // nice_length: a match this long ends the search.
  MatchFinder(std::span<const uint8_t> data, int depth, uint32_t nice_length);

  // Writes the matches at pos that end at or before end, each longer than the one before and
  // with the smallest distance found for its length; returns how many. out must hold
  // kMaxMatchesPerPosition entries.
  int find_all(size_t pos, size_t end, Match* out) const;

  // The longest match at pos ending at or before end, with the smallest distance among the
  // longest; length 0 when there is none.
  Match find_longest(size_t pos, size_t end) const;

  uint32_t nice_length() const { return nice_length_; }

  static constexpr int kMaxMatchesPerPosition = 64;

 private:
  uint32_t match_length(size_t a, size_t b, uint32_t limit) const;

  std::span<const uint8_t> data_;
  int depth_;
  uint32_t nice_length_;
  std::vector<int32_t> previous_same_pair_;    // the last earlier position with the same 2 bytes
  std::vector<int32_t> previous_same_triple_;  // the chain of earlier positions by 3-byte hash
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_MATCH_FINDER_H_
