// The real stub against real disk faults: a full disk, an output that cannot be created, and an
// archive that ends before a block does. Each entry's status line and its file are checked.
#include <filesystem>
#include <string>

#include "e2e_fixture.h"

namespace {

std::string patterned(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return bytes;
}

// The file size limit stands in for a full disk. The child starts with SIGXFSZ at its default,
// as from a shell under ulimit -f: the stub itself must keep the signal from killing it, so
// that the write that crosses the limit moves what fits and the next one fails, as on a full
// DOS disk.
TEST_F(E2eTest, AFullDiskGivesWriteAndKeepsTheWrittenPart) {
  const std::string contents = patterned(100000);  // two pieces: 61,440 bytes, then the rest
  BuiltArchive archive = build_archive(
      stub_, {{"", {{"BIG.BIN", stored_block(contents)}, {"SMALL.TXT", stored_block("s")}}}});
  ChildSetup options;
  options.file_size_limit = 50000;
  ChildRun run = run_sfx(archive.file, {}, options);
  ASSERT_GE(run.out.size(), 76u);
  EXPECT_EQ(run.out.substr(76), "BIG.BIN Write File Error!\n\rSMALL.TXT\n\r");
  EXPECT_EQ(run.exit_status, 1);  // the walk goes on behind the failed entry
  EXPECT_EQ(read_scratch_file("BIG.BIN"), contents.substr(0, 50000));
  EXPECT_EQ(read_scratch_file("SMALL.TXT"), "s");
}

TEST_F(E2eTest, AnOutputThatCannotBeCreatedGivesOpen) {
  std::filesystem::create_directory(scratch_ / "A.TXT");  // a folder holds the file's name
  BuiltArchive archive =
      build_archive(stub_, {{"", {{"A.TXT", stored_block("a")}, {"B.TXT", stored_block("b")}}}});
  ChildRun run = run_sfx(archive.file, {});
  ASSERT_GE(run.out.size(), 76u);
  EXPECT_EQ(run.out.substr(76), "A.TXT Open File Error!\n\rB.TXT\n\r");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(std::filesystem::is_empty(scratch_ / "A.TXT"));
}

TEST_F(E2eTest, ABlockPastTheEndOfTheFileGivesRead) {
  const std::string contents = patterned(70000);
  BuiltArchive archive = build_archive(
      stub_, {{"", {{"GONE.TXT", stored_block("g")}, {"CUT.BIN", stored_block(contents)}}}});
  put_be32(archive.file, archive.block_offset_fields[0], 0x7FFFFFF0);  // far behind the end
  // Cut CUT.BIN's block after its first full piece; the trailer moves up behind it.
  const size_t cut_block = archive.file.size() - 4 - (8 + contents.size());
  archive.file.resize(cut_block + 8 + 61440 + 100);
  archive.file.insert(archive.file.end(), 4, 0);
  put_be32(archive.file, archive.file.size() - 4, static_cast<uint32_t>(archive.header_offset));
  ChildRun run = run_sfx(archive.file, {"-e"});
  ASSERT_GE(run.out.size(), 76u);
  // -e: the first failure ends the run, so CUT.BIN is never tried.
  EXPECT_EQ(run.out.substr(76), "GONE.TXT Read File Error!\n\r");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(std::filesystem::exists(scratch_ / "GONE.TXT"));  // created, left empty
  EXPECT_EQ(read_scratch_file("GONE.TXT"), "");

  ChildRun again = run_sfx(archive.file, {});
  ASSERT_GE(again.out.size(), 76u);
  EXPECT_EQ(again.out.substr(76), "GONE.TXT Read File Error!\n\rCUT.BIN Read File Error!\n\r");
  EXPECT_EQ(read_scratch_file("CUT.BIN"), contents.substr(0, 61440));  // the full piece stays
}

}  // namespace
