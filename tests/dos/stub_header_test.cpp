// The 8086 stub's MZ header: it describes the stub file alone, so the loader never takes an
// appended archive for program, and it asks for the memory plan of dos8086/selfext.ld.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/dos/dos_stubs.h"
#include "tests/dos/file_tree.h"

namespace {

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

TEST(Dos8086Stub, HeaderDescribesTheFileAndTheMemoryPlan) {
  SKIP_UNLESS_BUILT(dos_stub("8086"));
  const std::vector<uint8_t> exe = read_bytes(dos_stub("8086").path);
  ASSERT_GT(exe.size(), 0xA1u);
  EXPECT_EQ(word_at(exe, 0x00), 0x5A4D);  // "MZ"
  const size_t pages = word_at(exe, 0x04), last_page = word_at(exe, 0x02);
  EXPECT_EQ((pages - 1) * 512 + (last_page == 0 ? 512 : last_page), exe.size());
  EXPECT_EQ(word_at(exe, 0x06), 0);       // no relocations
  EXPECT_EQ(word_at(exe, 0x08), 2);       // a 32-byte header
  EXPECT_EQ(word_at(exe, 0x0A), 0x3058);  // minimum allocation: 512 + 896 bytes and 3 x 64 KB
  EXPECT_EQ(word_at(exe, 0x0C), 0xFFFF);
  EXPECT_EQ(word_at(exe, 0x0E), 0xFFF0);  // SS and CS: the PSP
  EXPECT_EQ(word_at(exe, 0x16), 0xFFF0);
  EXPECT_EQ(word_at(exe, 0x14), 0x181);  // entry at image offset 0x81
  // SP lies in the 512-byte near area behind the image, above path_buffer and pattern_buffer
  // (207 bytes) with room for a stack that interrupt handlers share.
  const size_t near_area = (0x100 + exe.size() - 0x20 + 15) / 16 * 16;
  EXPECT_LE(word_at(exe, 0x10), near_area + 512);
  EXPECT_GE(word_at(exe, 0x10), near_area + 207 + 128);
  EXPECT_EQ(std::vector<uint8_t>(exe.begin() + 0x94, exe.begin() + 0x94 + 13),
            std::vector<uint8_t>(13, 0));  // builtin_name, for sfxpack to fill
}
