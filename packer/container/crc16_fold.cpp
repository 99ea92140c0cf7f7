// Folding for CRC-16/ARC (P = x^16 + x^15 + x^2 + 1, reflected, initial value 0).
//
// With initial value 0 the CRC is linear, crc(S) = S(x) * x^16 mod P, and a 16-byte block A
// that stands D bytes before the end of what follows it can be replaced by any G with
// G = A * x^(8D) (mod P) put in place of the block D bytes further on. Splitting A into halves,
// A = H * x^64 + L, gives G = H * (x^(8D+64) mod P) + L * (x^(8D) mod P): two carry-less
// products of a 64-bit half by a 16-bit remainder, under 80 bits, so G fits a 16-byte block.
//
// The bits are reflected: byte 0, bit 0 is the highest coefficient, so a block loaded
// little-endian holds x^(127-i) at bit i, and each half holds its 64 coefficients reversed. The
// carry-less product of two reversed 64-bit values is the reversed 128-bit product times x; the
// multipliers are therefore the remainders of x^(8D+63) and x^(8D-1), reversed in 64 bits.
// Four lanes of 16 bytes are folded 64 bytes at a time, then into one another, and the last
// 16 bytes and the tail go through the table.
#include "packer/container/crc16_fold.h"

#include <span>

#include "packer/container/crc16.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SFX_CRC16_FOLD 1
#endif

namespace sfx {
namespace {

// x^k mod P, coefficient of x^i at bit i.
constexpr uint32_t x_power_mod(int k) {
  uint32_t r = 1;
  for (int i = 0; i < k; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  return r;
}

// A remainder as a multiplier of reflected 64-bit halves: x^i at bit 63 - i.
constexpr uint64_t reflected(uint32_t remainder) {
  uint64_t m = 0;
  for (int i = 0; i < 16; ++i)
    if ((remainder >> i) & 1) m |= uint64_t{1} << (63 - i);
  return m;
}

// The multipliers for a block that moves distance bytes on: for the first half (lower qword of
// a little-endian load), then for the second.
constexpr uint64_t first_half(int distance) {
  return reflected(x_power_mod(8 * distance + 63));
}
constexpr uint64_t second_half(int distance) {
  return reflected(x_power_mod(8 * distance - 1));
}

static_assert(x_power_mod(16) == 0x8005);

#ifdef SFX_CRC16_FOLD

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i block, __m128i multipliers) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, multipliers, 0x00),
                       _mm_clmulepi64_si128(block, multipliers, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

#endif

}  // namespace

#ifdef SFX_CRC16_FOLD

bool crc16_fold_available() {
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return available;
}

__attribute__((target("pclmul,sse2"))) uint16_t crc16_fold(uint16_t crc, const uint8_t* p,
                                                           size_t count) {
  const __m128i by64 = _mm_set_epi64x(static_cast<long long>(second_half(64)),
                                      static_cast<long long>(first_half(64)));
  const __m128i by16 = _mm_set_epi64x(static_cast<long long>(second_half(16)),
                                      static_cast<long long>(first_half(16)));
  // A running value enters as the first two bytes do.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  count -= 64;
  for (; count >= 64; p += 64, count -= 64) {
    x0 = _mm_xor_si128(fold(x0, by64), load(p));
    x1 = _mm_xor_si128(fold(x1, by64), load(p + 16));
    x2 = _mm_xor_si128(fold(x2, by64), load(p + 32));
    x3 = _mm_xor_si128(fold(x3, by64), load(p + 48));
  }
  x1 = _mm_xor_si128(fold(x0, by16), x1);
  x2 = _mm_xor_si128(fold(x1, by16), x2);
  x3 = _mm_xor_si128(fold(x2, by16), x3);
  for (; count >= 16; p += 16, count -= 16) x3 = _mm_xor_si128(fold(x3, by16), load(p));
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x3);
  uint16_t folded = crc16_table_update(0, std::span<const uint8_t>(last, 16));
  return crc16_table_update(folded, std::span<const uint8_t>(p, count));
}

#else

bool crc16_fold_available() {
  return false;
}

uint16_t crc16_fold(uint16_t crc, const uint8_t* p, size_t count) {
  return crc16_table_update(crc, std::span<const uint8_t>(p, count));
}

#endif

}  // namespace sfx
