// How many bytes two places of the input have in common, eight at a time: the inner loop of both
// match finders.
#ifndef SELFEXTRACT_PACKER_COMMON_LENGTH_H_
#define SELFEXTRACT_PACKER_COMMON_LENGTH_H_

#include <cstdint>
#include <cstring>

namespace sfx {

// The length of the common run of p and q, counting on from `from` (the caller knows the first
// `from` bytes agree) and stopping at limit. Reads p[0, limit) and q[0, limit) only.
[[gnu::always_inline]] inline uint32_t common_length(const uint8_t* p, const uint8_t* q,
                                                     uint32_t from, uint32_t limit) {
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

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_COMMON_LENGTH_H_
