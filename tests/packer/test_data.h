// Deterministic inputs for the packer's tests: text-like, binary, runs and incompressible bytes.
#ifndef SELFEXTRACT_TESTS_PACKER_TEST_DATA_H_
#define SELFEXTRACT_TESTS_PACKER_TEST_DATA_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sfx::testing {

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Words drawn from a small vocabulary with a skewed choice: many repeats at many distances.
inline std::vector<uint8_t> text_like(size_t n, uint32_t seed) {
  static const char* const kWords[] = {
      "the ",      "of ", "and ", "archive ", "stub ",        "table ", "chunk ",  "window, ",
      "decoder. ", "is ", "a ",   "in ",      "selfextract ", "\n",     "packed ", "history "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    uint32_t r = rng();
    const char* word = kWords[(r & 15) & ((r >> 4) & 15)];  // low indexes more often
    for (const char* p = word; *p && out.size() < n; ++p) out.push_back(static_cast<uint8_t>(*p));
    if ((r >> 8) % 23 == 0 && out.size() < n)
      out.push_back(static_cast<uint8_t>('A' + (r >> 16) % 26));
  }
  return out;
}

// Long runs of a few byte values, with the odd random byte.
inline std::vector<uint8_t> runs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    uint8_t value = static_cast<uint8_t>(rng() % 4);
    size_t length = 1 + rng() % 3000;
    for (size_t i = 0; i < length && out.size() < n; ++i) out.push_back(value);
    if (out.size() < n) out.push_back(static_cast<uint8_t>(rng()));
  }
  return out;
}

// Structured binary: little-endian records with slowly changing fields and random noise.
inline std::vector<uint8_t> binary_records(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  uint32_t counter = 0;
  while (out.size() < n) {
    counter += 1 + rng() % 3;
    uint8_t record[12] = {static_cast<uint8_t>(counter),
                          static_cast<uint8_t>(counter >> 8),
                          0,
                          0,
                          0x4D,
                          0x5A,
                          static_cast<uint8_t>(rng() % 16),
                          0x90,
                          static_cast<uint8_t>(rng()),
                          0xFF,
                          0,
                          1};
    for (uint8_t b : record)
      if (out.size() < n) out.push_back(b);
  }
  return out;
}

}  // namespace sfx::testing

#endif  // SELFEXTRACT_TESTS_PACKER_TEST_DATA_H_
