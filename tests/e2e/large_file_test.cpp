// The real stub on a self-extracting file of almost 4 GB: blocks from 2 GB on are read at their
// own offsets. The file is sparse, so it takes a few KB of disk and is written at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"

namespace {

bool write_at(int fd, const Bytes& bytes, uint64_t offset) {
  return pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
         static_cast<ssize_t>(bytes.size());
}

TEST_F(E2eTest, BlocksFrom2GbOnAreReadAtTheirOffsets) {
  constexpr uint32_t kAt2Gb = 0x80000000u;
  constexpr uint32_t kNear4Gb = 0xFFFFFF00u;
  const Bytes low = stored_block("at 2 GB"), high = stored_block("near 4 GB");
  // Laid out with empty blocks for the far entries, then moved: the near part is the stub, the
  // directory and NEAR.TXT's block; the far blocks and the trailer follow the holes.
  BuiltArchive archive = build_archive(stub_, {{"",
                                                {{"NEAR.TXT", stored_block("near")},
                                                 {"LOW.TXT", {}},
                                                 {"HIGH.TXT", {}},
                                                 {"LAST.TXT", stored_block("last")}}}});
  Bytes& file = archive.file;
  Bytes trailer(file.end() - 4, file.end());
  file.resize(file.size() - 4);
  put_be32(file, archive.block_offset_fields[1], kAt2Gb);
  put_be32(file, archive.block_offset_fields[2], kNear4Gb);
  put_be16(file, archive.header_offset + 6,
           crc16_arc(file.data() + archive.header_offset + 8, archive.header_length - 8u));

  const std::string path = (scratch_ / "SETUP.EXE").string();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  ASSERT_GE(fd, 0);
  bool written = write_at(fd, file, 0) && write_at(fd, low, kAt2Gb) &&
                 write_at(fd, high, kNear4Gb) && write_at(fd, trailer, kNear4Gb + high.size());
  close(fd);
  ASSERT_TRUE(written);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  ASSERT_GT(info.st_size, int64_t{kNear4Gb});

  ChildRun run = run_child(path, {"OUT"}, child_setup());
  ASSERT_TRUE(is_banner(run.out.substr(0, 76))) << run.err;
  EXPECT_EQ(run.out.substr(76),
            "OUT\\NEAR.TXT\n\rOUT\\LOW.TXT\n\rOUT\\HIGH.TXT\n\rOUT\\LAST.TXT\n\r");
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(read_scratch_file("OUT/LOW.TXT"), "at 2 GB");
  EXPECT_EQ(read_scratch_file("OUT/HIGH.TXT"), "near 4 GB");
  EXPECT_EQ(read_scratch_file("OUT/LAST.TXT"), "last");
}

}  // namespace
