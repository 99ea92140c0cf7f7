// `sfxpack extract` when a write cannot finish: under a file size limit, when a signal ends the
// run, and what becomes of a file that stood at the name before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli_files.h"
#include "packer/method1/block_encoder.h"
#include "run_program.h"
#include "test_data.h"
#include "tests/support/archive_builder.h"
#include "tests/support/child_process.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::slurp;

const std::string kSfxpack = SFXPACK_PATH;
const Bytes kForeignStub = {'M', 'Z', 's', 't', 'u', 'b'};

// Whether any temporary file of extract stands below root.
bool temporary_file_left(const fs::path& root) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().find(".sfxpack-") != std::string::npos) return true;
  return false;
}

// Under `ulimit -f` extract was killed by SIGXFSZ, left the file cut at the limit under its
// final name and wrote none of the files behind it.
TEST(ExtractLimits, AFileSizeLimitFailsThatFileAloneAndLeavesNothingCut) {
  ScratchFolder scratch;
  const Bytes big = testing::random_bytes(300000, 7);
  BuiltArchive archive =
      build_archive(kForeignStub, {{"",
                                    {{"A.TXT", stored_block(std::string("before"))},
                                     {"BIG.BIN", stored_block(big)},
                                     {"NEW.BIN", stored_block(big)},
                                     {"C.TXT", stored_block(std::string("behind"))}}}});
  write_executable((scratch.path() / "SETUP.EXE").string(), archive.file);
  testing::write_file(scratch.path() / "out/BIG.BIN", std::string("the old one"));

  ChildSetup setup;
  setup.directory = scratch.path().string();
  setup.file_size_limit = 100000;  // SIGXFSZ left at its default: extract must ignore it
  ChildRun ran = run_child(kSfxpack, {"extract", "SETUP.EXE", "out"}, setup);
  EXPECT_EQ(ran.exit_status, 1) << ran.err;
  for (const char* line : {"SETUP.EXE: BIG.BIN: cannot write out/BIG.BIN: File too large",
                           "SETUP.EXE: NEW.BIN: cannot write out/NEW.BIN: File too large",
                           "2 of 4 chosen files written, 2 failures"})
    EXPECT_NE(ran.err.find(line), std::string::npos) << line << "\n" << ran.err;
  EXPECT_EQ(slurp(scratch.path() / "out/A.TXT"), "before");
  EXPECT_EQ(slurp(scratch.path() / "out/C.TXT"), "behind");
  EXPECT_EQ(slurp(scratch.path() / "out/BIG.BIN"), "the old one") << "what stood there stays";
  EXPECT_FALSE(fs::exists(scratch.path() / "out/NEW.BIN"));
  EXPECT_FALSE(temporary_file_left(scratch.path()));
}

// SIGINT, SIGTERM and SIGHUP left the file being written cut short under its final name,
// without a word. The signal comes as soon as the first file is begun.
TEST(ExtractLimits, AnInterruptedRunLeavesOnlyWholeFilesAndSaysSo) {
  const Bytes zeros(4 << 20, 0);
  const Bytes block = *encode_compressed_block(zeros, 1);
  std::vector<BuiltEntry> entries;
  for (char i = 'A'; i <= 'P'; ++i)
    entries.push_back({std::string("Z.BIN").insert(1, 1, i), block});
  const BuiltArchive archive = build_archive(kForeignStub, {{"", entries}});
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    ScratchFolder scratch;
    int status = 0;
    // On a very busy machine the run may end before the signal comes: then it is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      fs::remove_all(scratch.path() / "out");
      write_executable((scratch.path() / "SETUP.EXE").string(), archive.file);
      fs::create_directories(scratch.path() / "out");
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (chdir(scratch.path().c_str()) != 0) _exit(127);
        if (!freopen("err.txt", "w", stderr) || !freopen("out.txt", "w", stdout)) _exit(127);
        execl(kSfxpack.c_str(), kSfxpack.c_str(), "extract", "SETUP.EXE", "out",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (fs::is_empty(scratch.path() / "out") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      kill(pid, signal_number);
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_FALSE(temporary_file_left(scratch.path()));
    size_t whole = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path() / "out")) {
      EXPECT_EQ(entry.file_size(), zeros.size()) << entry.path() << " is cut short";
      ++whole;
    }
    const std::string err = slurp(scratch.path() / "err.txt");
    const std::string said = "sfxpack: SETUP.EXE: interrupted by SIG";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_NE(err.find(std::to_string(whole) + (whole == 1 ? " file" : " files") +
                       " written whole below out"),
              std::string::npos)
        << err;
  }
}

// A file that stands at the name is replaced only once the new one is whole; a plain file hands
// on its permission bits, as writing it in place kept them.
TEST(ExtractLimits, AReplacedFileKeepsItsPermissionBits) {
  ScratchFolder scratch;
  BuiltArchive archive =
      build_archive(kForeignStub, {{"",
                                    {{"PRIVATE.TXT", stored_block(std::string("new private"))},
                                     {"FRESH.TXT", stored_block(std::string("new"))}}}});
  write_executable((scratch.path() / "SETUP.EXE").string(), archive.file);
  testing::write_file(scratch.path() / "out/PRIVATE.TXT", std::string("old"));
  ASSERT_EQ(chmod((scratch.path() / "out/PRIVATE.TXT").c_str(), 0600), 0);
  testing::Ran ran =
      testing::run_program(kSfxpack, {"extract", "SETUP.EXE", "out"}, scratch.path());
  EXPECT_EQ(ran.status, 0) << ran.err;
  struct stat st;
  ASSERT_EQ(stat((scratch.path() / "out/PRIVATE.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(scratch.path() / "out/PRIVATE.TXT"), "new private");
  EXPECT_EQ(slurp(scratch.path() / "out/FRESH.TXT"), "new");
}

// Entries on one block once gave "N files written" without a word, and a 100 KB archive could
// fill the disk: here 5,000 entries share one block whose header declares 4 GiB, 20 TiB in all.
TEST(ExtractLimits, SharedBlocksAreSaidAndNoMoreIsWrittenThanTheDiskHolds) {
  ScratchFolder scratch;
  Bytes block = compressed_block(Bytes(16, 0), Bytes(), 1);
  put_be32(block, 4, 0xFFFFFFFF);  // unpacked_size: what the header declares
  std::vector<BuiltEntry> entries;
  for (int i = 0; i < 5000; ++i)
    entries.push_back({std::to_string(10000 + i).insert(0, 1, 'F'), block});
  BuiltArchive archive = build_archive(kForeignStub, {{"", entries}});
  for (uint32_t field : archive.block_offset_fields)
    put_be32(archive.file, field, archive.block_offsets[0]);
  write_executable((scratch.path() / "BOMB.EXE").string(), archive.file);

  testing::Ran ran = testing::run_program(kSfxpack, {"extract", "BOMB.EXE", "out"}, scratch.path());
  EXPECT_EQ(ran.status, 1);
  for (const char* line :
       {"BOMB.EXE: note: 5000 files share 1 block (files with the same bytes, "
        "stored once); the 5000 files chosen come to 21,474,836,475,000 bytes\n",
        "sfxpack: the 5000 files chosen take ", " bytes free; nothing was written"})
    EXPECT_NE(ran.err.find(line), std::string::npos) << line << "\n" << ran.err;
  EXPECT_FALSE(fs::exists(scratch.path() / "out")) << "stopped before the destination was made";

  // Asked to go on, extract goes on: this block's stream is no stream, so nothing is written.
  testing::Ran forced = testing::run_program(
      kSfxpack, {"extract", "--no-space-check", "-q", "BOMB.EXE", "out"}, scratch.path());
  EXPECT_EQ(forced.status, 1);
  EXPECT_NE(forced.err.find("F10000: not written: "), std::string::npos)
      << forced.err.substr(0, 500);
  EXPECT_EQ(forced.err.find("note:"), std::string::npos) << "-q leaves out the note";
  EXPECT_TRUE(fs::is_empty(scratch.path() / "out"));
}

}  // namespace
}  // namespace sfx
