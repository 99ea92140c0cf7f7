// CRC-16/ARC by carry-less multiplication: 16-byte pieces are folded onto each other with
// PCLMULQDQ, and the last 16-byte remainder goes through crc_table like any other bytes.
//
// The CRC is reflected: bit 0 of the first byte is the highest power of x. A 128-bit piece read
// little-endian holds x^127 in its bit 0, so its low 64 bits are the high half H and its high 64
// bits the low half L. Moving a piece D bits further on multiplies it by x^D; modulo the
// polynomial P that is H * (x^(64+D) mod P) + L * (x^D mod P), two multiplications of 64 by 16
// bits whose products fit in 128 bits again. The carry-less product of two reflected values comes
// out one place low (it is x * A * B), so the constants are taken one power of x lower.
//
// What is left after the folds is a 16-byte piece congruent to everything folded so far, and
// congruent pieces have the same CRC: it is finished with sixteen table steps. The running value
// enters as an XOR into the first two bytes, as the table steps take it.
#include "unpack/host/crc16_fold.h"

#include "unpack/host/cpu_paths.h"

namespace {

typedef long long Lanes128 __attribute__((vector_size(16)));
typedef long long Lanes256 __attribute__((vector_size(32)));

constexpr uint32_t kPolynomial = 0x18005;  // x^16 + x^15 + x^2 + 1, not reflected

// x^n modulo P, not reflected.
constexpr uint32_t x_power_mod(uint32_t n) {
  uint32_t value = 1;
  for (uint32_t i = 0; i < n; ++i) {
    value <<= 1;
    if (value & 0x10000) value ^= kPolynomial;
  }
  return value;
}

// A polynomial below x^16 as a reflected 64-bit operand: x^m in bit 63 - m.
constexpr long long reflected_64(uint32_t poly) {
  uint64_t value = 0;
  for (uint32_t m = 0; m < 16; ++m) {
    if ((poly >> m) & 1) value |= uint64_t{1} << (63 - m);
  }
  return static_cast<long long>(value);
}

// The two constants that move a 128-bit piece on by bits: for H (low lane) and L (high lane).
struct FoldConstants {
  long long high_half;
  long long low_half;
};
constexpr FoldConstants fold_by(uint32_t bits) {
  return FoldConstants{reflected_64(x_power_mod(64 + bits - 1)),
                       reflected_64(x_power_mod(bits - 1))};
}

constexpr FoldConstants kFold128 = fold_by(128);
constexpr FoldConstants kFold256 = fold_by(256);
constexpr FoldConstants kFold384 = fold_by(384);
constexpr FoldConstants kFold512 = fold_by(512);
constexpr FoldConstants kFold768 = fold_by(768);
constexpr FoldConstants kFold1024 = fold_by(1024);

uint16_t crc16_bytewise(const uint16_t* table, uint16_t crc, const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

inline Lanes128 load_128(const uint8_t* at) {
  Lanes128 value;
  __builtin_memcpy(&value, at, 16);
  return value;
}

__attribute__((target("pclmul,sse4.1"))) inline Lanes128 fold_128(Lanes128 piece,
                                                                  FoldConstants by) {
  const Lanes128 constants = {by.high_half, by.low_half};
  return __builtin_ia32_pclmulqdq128(piece, constants, 0x00) ^
         __builtin_ia32_pclmulqdq128(piece, constants, 0x11);
}

// Folds the 16-byte pieces that follow piece onto it, then finishes with the table. Requires the
// running value already in piece.
__attribute__((target("pclmul,sse4.1"))) uint16_t finish_fold(const uint16_t* table, Lanes128 piece,
                                                              const uint8_t* bytes,
                                                              uint32_t count) {
  uint32_t done = 0;
  for (; count - done >= 16; done += 16) piece = fold_128(piece, kFold128) ^ load_128(bytes + done);
  uint8_t remainder[16];
  __builtin_memcpy(remainder, &piece, 16);
  const uint16_t crc = crc16_bytewise(table, 0, remainder, 16);
  return crc16_bytewise(table, crc, bytes + done, count - done);
}

// Four lanes of 16 bytes, 64 bytes per step. Requires count >= 64.
__attribute__((target("pclmul,sse4.1"))) uint16_t crc16_fold(const uint16_t* table, uint16_t crc,
                                                             const uint8_t* bytes, uint32_t count) {
  Lanes128 lane0 = load_128(bytes) ^ Lanes128 { crc, 0 };
  Lanes128 lane1 = load_128(bytes + 16);
  Lanes128 lane2 = load_128(bytes + 32);
  Lanes128 lane3 = load_128(bytes + 48);
  uint32_t done = 64;
  for (; count - done >= 64; done += 64) {
    lane0 = fold_128(lane0, kFold512) ^ load_128(bytes + done);
    lane1 = fold_128(lane1, kFold512) ^ load_128(bytes + done + 16);
    lane2 = fold_128(lane2, kFold512) ^ load_128(bytes + done + 32);
    lane3 = fold_128(lane3, kFold512) ^ load_128(bytes + done + 48);
  }
  const Lanes128 piece =
      fold_128(lane0, kFold384) ^ fold_128(lane1, kFold256) ^ fold_128(lane2, kFold128) ^ lane3;
  return finish_fold(table, piece, bytes + done, count - done);
}

#define SFX_WIDE_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

// The 256-bit carry-less multiply goes by different builtin names in GCC and clang.
#if defined(__clang__)
#define SFX_CLMUL_256 __builtin_ia32_pclmulqdq256
#else
#define SFX_CLMUL_256 __builtin_ia32_vpclmulqdq_v4di
#endif

SFX_WIDE_TARGET inline Lanes256 load_256(const uint8_t* at) {
  Lanes256 value;
  __builtin_memcpy(&value, at, 32);
  return value;
}

SFX_WIDE_TARGET inline Lanes256 fold_256(Lanes256 pieces, FoldConstants by) {
  const Lanes256 constants = {by.high_half, by.low_half, by.high_half, by.low_half};
  return SFX_CLMUL_256(pieces, constants, 0x00) ^ SFX_CLMUL_256(pieces, constants, 0x11);
}

// Four registers of two 16-byte lanes, 128 bytes per step. Requires count >= 128.
SFX_WIDE_TARGET uint16_t crc16_fold_wide(const uint16_t* table, uint16_t crc, const uint8_t* bytes,
                                         uint32_t count) {
  Lanes256 lanes0 = load_256(bytes) ^ Lanes256 { crc, 0, 0, 0 };
  Lanes256 lanes1 = load_256(bytes + 32);
  Lanes256 lanes2 = load_256(bytes + 64);
  Lanes256 lanes3 = load_256(bytes + 96);
  uint32_t done = 128;
  for (; count - done >= 128; done += 128) {
    lanes0 = fold_256(lanes0, kFold1024) ^ load_256(bytes + done);
    lanes1 = fold_256(lanes1, kFold1024) ^ load_256(bytes + done + 32);
    lanes2 = fold_256(lanes2, kFold1024) ^ load_256(bytes + done + 64);
    lanes3 = fold_256(lanes3, kFold1024) ^ load_256(bytes + done + 96);
  }
  const Lanes256 pieces =
      fold_256(lanes0, kFold768) ^ fold_256(lanes1, kFold512) ^ fold_256(lanes2, kFold256) ^ lanes3;
  const Lanes128 first = {pieces[0], pieces[1]};
  const Lanes128 second = {pieces[2], pieces[3]};
  return finish_fold(table, fold_128(first, kFold128) ^ second, bytes + done, count - done);
}

}  // namespace

uint16_t crc16_update_host(const uint16_t* crc_table, uint16_t crc, const uint8_t* bytes,
                           uint32_t count) {
  const CrcPath path = current_unpack_paths().crc;
  if (path == kCrcFoldWide && count >= 256) return crc16_fold_wide(crc_table, crc, bytes, count);
  if (path != kCrcBytewise && count >= 64) return crc16_fold(crc_table, crc, bytes, count);
  return crc16_bytewise(crc_table, crc, bytes, count);
}
