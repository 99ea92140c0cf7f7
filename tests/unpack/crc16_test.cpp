// CRC-16/ARC: the check values, and every form of the CRC against the bitwise CRC.
#include "unpack/crc16.h"

#include <gtest/gtest.h>

#include "tests/support/archive_bytes.h"
#include "tests/support/stream_builder.h"

namespace {

TableRegion& built_tables() {
  static TableRegion tables;
  build_crc_table(tables);
  return tables;
}

TEST(Crc16, CheckValues) {
  const TableRegion& tables = built_tables();
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(crc16_update(tables, 0, abc, 3), 0x9738);
  EXPECT_EQ(tables.crc_table[1], 0xC0C1);
  EXPECT_EQ(tables.crc_table[128], 0xA001);
  EXPECT_EQ(crc16_update(tables, 0, abc, 0), 0);
  EXPECT_EQ(crc16_update(tables, 0x1234, abc, 0), 0x1234);
}

// Every length from 0 to 40 and a long one, from several starting values and offsets, so that
// each split between whole steps and single bytes is met.
TEST(Crc16, AgreesWithBitwiseCrcAtEveryLengthAndSplit) {
  const TableRegion& tables = built_tables();
  const Bytes data = random_bytes(70000, 7);
  for (size_t offset : {0, 1, 3, 7}) {
    for (size_t count = 0; count <= 40; ++count) {
      Bytes piece(data.begin() + offset, data.begin() + offset + count);
      ASSERT_EQ(crc16_update(tables, 0, data.data() + offset, count), crc16_arc(piece))
          << "offset " << offset << " count " << count;
    }
  }
  // Around the sizes where the folding forms change step: 16-byte pieces, 64 and 128 bytes of
  // lanes, the 256 bytes from which the wide form starts. A running value goes in too.
  for (size_t offset : {0, 1, 3, 7}) {
    for (size_t count : {63, 64, 65, 79, 80, 127, 128, 129, 255, 256, 257, 383, 384, 385, 4097}) {
      const Bytes piece(data.begin() + offset, data.begin() + offset + count);
      const uint16_t first = crc16_update(tables, 0, piece.data(), 5);
      ASSERT_EQ(crc16_update(tables, first, data.data() + offset + 5, count - 5), crc16_arc(piece))
          << "offset " << offset << " count " << count;
    }
  }
  Bytes piece(data.begin() + 5, data.begin() + 5 + 65535);
  EXPECT_EQ(crc16_update(tables, 0, data.data() + 5, 65535), crc16_arc(piece));
  // Folding in two parts gives the CRC of the whole.
  const uint16_t first = crc16_update(tables, 0, data.data(), 1001);
  EXPECT_EQ(crc16_update(tables, first, data.data() + 1001, 3000),
            crc16_arc(Bytes(data.begin(), data.begin() + 4001)));
}

}  // namespace
