// The container as written: builtin_name in both kinds of stub, header and directory bytes,
// block offsets, directory_crc and trailer; refusals for a stub without a name field and a
// directory beyond 65,535 bytes.
#include "packer/container/archive_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "packer/container/crc16.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes host_stub() {
  std::string s =
      "\x7f"
      "ELF....SELFEXTRACT-NAME" +
      std::string(13, 'q') + "code";
  return Bytes(s.begin(), s.end());
}

TEST(ArchiveWriter, LaysOutHeaderDirectoryBlocksAndTrailer) {
  Bytes stub = host_stub();
  std::vector<ArchiveRecord> records = {
      {"", {{"A.TXT", {'Q', 'V', 'X', 0, 0, 0, 0, 1, 'a'}}}},
      {"SUB\\", {{"B", {'Q', 'V', 'X', 0, 0, 0, 0, 0}}, {"C", {'Q', 'V', 'X', 0, 0, 0, 0, 0}}}},
  };
  Bytes file = write_self_extracting(stub, records, "SETUP.EXE");
  const size_t h = stub.size();

  // builtin_name right behind the marker, NUL-padded; the rest of the stub unchanged.
  EXPECT_EQ(std::string(file.begin() + 24, file.begin() + 37),
            std::string("SETUP.EXE\0\0\0\0", 13));
  EXPECT_EQ(std::string(file.begin() + 37, file.begin() + h), "code");

  Bytes expected_directory = {
      0x00, 0x16, 0x00,                                // root: next_record 22, empty name
      'A',  '.',  'T',  'X', 'T', 0,    0,   0, 0, 0,  // A.TXT, block_offset (patched below)
      0x00,                                            // end_mark
      0x00, 0x2A, 'S',  'U', 'B', '\\', 0,             // SUB\: next_record 42 = header_length
      'B',  0,    0,    0,   0,   0,    'C', 0, 0, 0, 0, 0, 0x00,  // B, C, end_mark
  };
  const size_t header_length = 8 + expected_directory.size();
  ASSERT_EQ(header_length, 42u);
  uint32_t a = h + header_length, b = a + 9, c = b + 8;
  for (auto [at, offset] : {std::pair{9, a}, {23, b}, {29, c}})
    for (int i = 0; i < 4; ++i) expected_directory[at + i] = uint8_t(offset >> (24 - 8 * i));

  Bytes header(file.begin() + h, file.begin() + h + header_length);
  uint16_t crc = crc16(expected_directory);
  Bytes expected_header = {'Q', 'V', 'X', 'A', 0, 42, uint8_t(crc >> 8), uint8_t(crc)};
  expected_header.insert(expected_header.end(), expected_directory.begin(),
                         expected_directory.end());
  EXPECT_EQ(header, expected_header);

  EXPECT_EQ(file[a + 8], 'a');
  EXPECT_EQ(file.size(), c + 8 + 4);
  EXPECT_EQ(Bytes(file.end() - 4, file.end()),
            (Bytes{uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)}));
}

TEST(ArchiveWriter, DosStubGetsTheNameAt0x94) {
  Bytes stub(1913, 0xCC);
  stub[0] = 'M';
  stub[1] = 'Z';
  Bytes file = write_self_extracting(stub, {{"", {}}}, "");
  EXPECT_EQ(Bytes(file.begin() + 0x94, file.begin() + 0x94 + 13), Bytes(13, 0));
  EXPECT_EQ(file[0x93], 0xCC);
  EXPECT_EQ(file[0x94 + 13], 0xCC);
  // An empty root record: 4 bytes behind the fixed 8.
  uint16_t crc = crc16(Bytes{0, 12, 0, 0});
  EXPECT_EQ(Bytes(file.begin() + 1913, file.begin() + 1913 + 12),
            (Bytes{'Q', 'V', 'X', 'A', 0, 12, uint8_t(crc >> 8), uint8_t(crc), 0, 12, 0, 0}));
}

TEST(ArchiveWriter, RefusesStubsWithoutOneNameFieldAndOversizedDirectories) {
  std::vector<ArchiveRecord> root = {{"", {}}};
  Bytes no_marker = {'x', 'y'};
  EXPECT_THROW(write_self_extracting(no_marker, root, "A.EXE"), std::invalid_argument);
  Bytes twice = host_stub();
  Bytes again = host_stub();
  twice.insert(twice.end(), again.begin(), again.end());
  EXPECT_THROW(write_self_extracting(twice, root, "A.EXE"), std::invalid_argument);
  EXPECT_THROW(write_self_extracting(host_stub(), root, "THIRTEENCHARS"), std::invalid_argument);

  // 65,535 header bytes fit; one more does not. Each entry "N" takes 6 bytes.
  std::vector<ArchiveRecord> big = {{"", {}}};
  const size_t room = 65535 - 8 - 4;
  size_t entries = (room - 6) / 6;
  for (size_t i = 0; i < entries; ++i) big[0].entries.push_back({"N", {}});
  big[0].entries.push_back({std::string(room - 6 * entries - 5, 'L'), {}});
  ASSERT_EQ(directory_header_length(big), 65535u);
  EXPECT_NO_THROW(write_self_extracting(host_stub(), big, "A.EXE"));
  big[0].entries.back().name += 'L';
  EXPECT_THROW(write_self_extracting(host_stub(), big, "A.EXE"), std::length_error);
}

}  // namespace
}  // namespace sfx
