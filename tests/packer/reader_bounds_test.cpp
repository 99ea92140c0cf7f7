// list, test and extract stay within bounds whatever a file claims: a stub region of 4 GiB in
// bounded memory, blocks named again and again judged once, and the same output on one core as
// on several.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_files.h"
#include "packer/method1/block_encoder.h"
#include "run_program.h"
#include "test_data.h"
#include "tests/support/archive_builder.h"
#include "tests/support/child_process.h"

#if defined(__SANITIZE_ADDRESS__)
#define SFX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SFX_UNDER_ASAN 1
#endif
#endif

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const std::string kSfxpack = SFXPACK_PATH;

// The archive of built (made with an empty stub) moved to header_offset in a sparse file: the
// stub region is a hole but for the marker and name placed just before the archive.
void write_sparse(const fs::path& path, BuiltArchive built, uint64_t header_offset) {
  Bytes& file = built.file;
  file.resize(file.size() - 4);  // the trailer, written anew
  for (size_t i = 0; i < built.block_offset_fields.size(); ++i)
    put_be32(file, built.block_offset_fields[i],
             static_cast<uint32_t>(built.block_offsets[i] + header_offset));
  put_be16(file, 6, crc16_arc(file.data() + 8, built.header_length - 8));
  Bytes trailer(4);
  put_be32(trailer, 0, static_cast<uint32_t>(header_offset));
  const std::string marker = std::string("SELFEXTRACT-NAME").append("SPARSE.EXE").append(3, '\0');
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(header_offset)), 0);
  ASSERT_EQ(pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(header_offset - 8192)),
            static_cast<ssize_t>(marker.size()));
  ASSERT_EQ(pwrite(fd, file.data(), file.size(), static_cast<off_t>(header_offset)),
            static_cast<ssize_t>(file.size()));
  ASSERT_EQ(pwrite(fd, trailer.data(), 4, static_cast<off_t>(header_offset + file.size())), 4);
  close(fd);
}

// A stub region of 4 GiB - 4096 bytes was read whole into memory to find builtin_name: 4 GB,
// and std::bad_alloc under a limit.
TEST(ReaderBounds, AStubRegionOfFourGigabytesIsReadInBoundedMemory) {
#ifdef SFX_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address space limit";
#endif
  ScratchFolder scratch;
  const Bytes text = testing::text_like(30000, 1);
  BuiltArchive built =
      build_archive({}, {{"", {{"A.TXT", stored_block(std::string("stored"))}}},
                         {"SUB\\", {{"B.TXT", *encode_compressed_block(text, 6)}}}});
  write_sparse(scratch.path() / "S.EXE", built, (uint64_t{1} << 32) - 4096);
  ChildSetup setup;
  setup.directory = scratch.path().string();
  setup.address_space_limit = uint64_t{256} << 20;
  setup.cpus = 2;
  ChildRun list = run_child(kSfxpack, {"list", "S.EXE"}, setup);
  EXPECT_EQ(list.exit_status, 0) << list.err;
  EXPECT_NE(list.out.find("stub 4294963200 bytes, builtin_name SPARSE.EXE"), std::string::npos)
      << list.out;
  ChildRun test = run_child(kSfxpack, {"test", "S.EXE"}, setup);
  EXPECT_EQ(test.exit_status, 0) << test.err;
  ChildRun extract = run_child(kSfxpack, {"extract", "S.EXE", "out"}, setup);
  EXPECT_EQ(extract.exit_status, 0) << extract.err;
  EXPECT_EQ(testing::slurp(scratch.path() / "out/SUB/B.TXT"),
            std::string(text.begin(), text.end()));
}

// 600 entries take turns on four damaged blocks of 8 MB each: two whose unpacked CRC is wrong
// (decoded once each to find it) and two whose packed CRC is wrong (never decoded). Extract
// decoded a block again for every entry: about 14 s of work.
TEST(ReaderBounds, BlocksNamedAgainAndAgainAreJudgedOnce) {
  ScratchFolder scratch;
  std::vector<Bytes> blocks;
  for (int i = 0; i < 4; ++i) {
    Bytes block = *encode_compressed_block(Bytes(8 << 20, static_cast<uint8_t>('a' + i)), 1);
    block[i < 2 ? 12 : 14] ^= 0x40;  // unpacked_crc, or packed_crc
    blocks.push_back(std::move(block));
  }
  std::vector<BuiltEntry> entries;
  for (int i = 0; i < 4; ++i)
    entries.push_back({std::string("B").append(std::to_string(i)), blocks[i]});
  for (int i = 4; i < 600; ++i) entries.push_back({std::string("E").append(std::to_string(i)), {}});
  BuiltArchive built = build_archive(Bytes{'M', 'Z'}, {{"", entries}});
  for (int i = 4; i < 600; ++i)
    put_be32(built.file, built.block_offset_fields[i], built.block_offsets[i % 4]);
  write_executable((scratch.path() / "R.EXE").string(), built.file);

  ChildSetup setup;
  setup.directory = scratch.path().string();
  setup.timeout_seconds = 120;
  ChildRun ran = run_child(kSfxpack, {"extract", "R.EXE", "out"}, setup);
  EXPECT_EQ(ran.exit_status, 1);
  EXPECT_LT(ran.cpu_seconds, 3.0) << "two blocks of 8 MB to decode, well under a second";
  EXPECT_NE(ran.err.find("E597: not written: unpacked CRC"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("E598: not written: packed CRC"), std::string::npos);
  EXPECT_NE(ran.err.find("0 of 600 chosen files written, 600 failures"), std::string::npos);
  EXPECT_TRUE(testing::files_below(scratch.path() / "out").empty());
}

// Damaged, refused, shared and replaced entries over several folders: what extract says and
// writes is the same on one core as on four.
TEST(ReaderBounds, ExtractSaysAndWritesTheSameOnAnyNumberOfCores) {
  ScratchFolder scratch;
  Bytes damaged = *encode_compressed_block(testing::text_like(40000, 2), 6);
  damaged[60] ^= 1;
  std::vector<BuiltRecord> records = {{"", {}}};
  for (int r = 0; r < 12; ++r) {
    BuiltRecord record{std::string("D").append(std::to_string(r)).append("\\"), {}};
    for (int e = 0; e < 8; ++e) {
      Bytes data = testing::text_like(2000 + 700 * e, r * 8 + e);
      record.entries.push_back({std::string("F").append(std::to_string(e)).append(".TXT"),
                                e == 3 ? damaged : *encode_compressed_block(data, 6)});
    }
    record.entries.push_back({"BAD:NAME", stored_block(std::string("x"))});
    records.push_back(std::move(record));
  }
  write_executable((scratch.path() / "C.EXE").string(),
                   build_archive(Bytes{'M', 'Z'}, records).file);

  std::vector<ChildRun> runs;
  for (unsigned cpus : {1u, 4u}) {
    ChildSetup setup;
    setup.directory = scratch.path().string();
    setup.cpus = cpus;
    std::string out = std::string("out").append(std::to_string(cpus));
    runs.push_back(run_child(kSfxpack, {"extract", "C.EXE", out}, setup));
    for (std::string* text : {&runs.back().out, &runs.back().err})
      for (size_t at; (at = text->find(out)) != std::string::npos;)
        text->replace(at, out.size(), "OUT");
  }
  EXPECT_EQ(runs[0].exit_status, 1);
  EXPECT_EQ(runs[0].exit_status, runs[1].exit_status);
  EXPECT_EQ(runs[0].out, runs[1].out);
  EXPECT_EQ(runs[0].err, runs[1].err);
  EXPECT_NE(runs[0].err.find("D11\\F3.TXT: not written: packed CRC"), std::string::npos)
      << runs[0].err;
  EXPECT_EQ(testing::files_below(scratch.path() / "out1"),
            testing::files_below(scratch.path() / "out4"));
}

}  // namespace
}  // namespace sfx
