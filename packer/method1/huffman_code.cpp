// Length-limited Huffman lengths by package-merge, and the canonical code of the decoder.
#include "packer/method1/huffman_code.h"

#include <algorithm>
#include <vector>

namespace sfx {
namespace {

// A package: its weight and how many times each symbol occurs in it.
struct Package {
  uint64_t weight;
  std::array<uint8_t, kTableSymbols> uses;
};

}  // namespace

CodeLengths limited_code_lengths(const SymbolCounts& counts, int max_length) {
  CodeLengths lengths{};
  std::vector<Package> leaves;
  for (int s = 0; s < kTableSymbols; ++s) {
    if (counts[s] == 0) continue;
    Package leaf{counts[s], {}};
    leaf.uses[s] = 1;
    leaves.push_back(leaf);
  }
  if (leaves.empty()) return lengths;
  if (leaves.size() == 1) {
    for (int s = 0; s < kTableSymbols; ++s)
      if (counts[s] != 0) lengths[s] = 1;
    return lengths;
  }
  // Stable order keeps the result deterministic among equal weights.
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const Package& a, const Package& b) { return a.weight < b.weight; });

  // Each round pairs up the previous list and merges the pairs with the leaves; after
  // max_length rounds the first 2n - 2 items give every symbol its code length.
  std::vector<Package> list = leaves;
  for (int round = 1; round < max_length; ++round) {
    std::vector<Package> packages;
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      Package p{list[i].weight + list[i + 1].weight, {}};
      for (int s = 0; s < kTableSymbols; ++s)
        p.uses[s] = static_cast<uint8_t>(list[i].uses[s] + list[i + 1].uses[s]);
      packages.push_back(p);
    }
    std::vector<Package> merged;
    merged.reserve(leaves.size() + packages.size());
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
               std::back_inserter(merged),
               [](const Package& a, const Package& b) { return a.weight < b.weight; });
    list.swap(merged);
  }
  size_t take = 2 * leaves.size() - 2;
  for (size_t i = 0; i < take && i < list.size(); ++i)
    for (int s = 0; s < kTableSymbols; ++s)
      lengths[s] = static_cast<uint8_t>(lengths[s] + list[i].uses[s]);
  return lengths;
}

int HuffmanCode::definition_count() const {
  int count = 0;
  for (int s = 0; s < kTableSymbols; ++s)
    if (lengths[s] != 0) count = s + 1;
  return count;
}

HuffmanCode canonical_code(const CodeLengths& lengths) {
  HuffmanCode code;
  code.lengths = lengths;
  uint32_t acc = 0;  // the decoder's 16-bit accumulator, kept wider here
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (int s = 0; s < kTableSymbols; ++s) {
      if (lengths[s] != length) continue;
      code.codes[s] = static_cast<uint16_t>((acc >> (16 - length)) & ((1u << length) - 1));
      acc += 1u << (16 - length);
    }
  }
  return code;
}

}  // namespace sfx
