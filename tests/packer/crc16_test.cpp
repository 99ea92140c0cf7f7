// The packer's CRC-16 against a bit-by-bit one, at every length around the folding's steps, at
// odd offsets and from running values, so that both the tables and the folding are held to it.
#include "packer/container/crc16.h"

#include <gtest/gtest.h>

#include "packer/container/crc16_fold.h"
#include "test_data.h"
#include "tests/support/archive_bytes.h"

namespace sfx {
namespace {

TEST(Crc16, EveryWayAgreesWithTheBitByBitCrc) {
  const std::vector<uint8_t> data = testing::random_bytes(70000, 5);
  EXPECT_EQ(crc16(std::vector<uint8_t>{'a', 'b', 'c'}), 0x9738);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {1023u, 1024u, 1025u, 4096u + 47u, 65536u, 69990u}) lengths.push_back(n);
  for (size_t offset : {0u, 1u, 7u}) {
    for (size_t n : lengths) {
      for (uint16_t start : {uint16_t{0}, uint16_t{0x1234}, uint16_t{0xFFFF}}) {
        std::span<const uint8_t> bytes(data.data() + offset, n);
        uint16_t expected = crc16_arc(bytes.data(), n, start);
        ASSERT_EQ(crc16_update(start, bytes), expected) << n << " at " << offset;
        ASSERT_EQ(crc16_table_update(start, bytes), expected) << n << " at " << offset;
        if (n >= 64 && crc16_fold_available()) {
          ASSERT_EQ(crc16_fold(start, bytes.data(), n), expected) << n << " at " << offset;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sfx
