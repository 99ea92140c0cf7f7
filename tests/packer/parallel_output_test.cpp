// sfxpack writes the same bytes whatever the number of cores it may use: files are packed on
// several threads, and so are the chunks of a large file at the top levels; nothing of that may
// show in the output, whether blocks are parsed ahead (7, 9), one chunk after the other (1) or
// copied from the input (0).
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_files.h"
#include "run_program.h"
#include "test_data.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

// Runs sfxpack create with the test's CPU affinity limited to one CPU (inherited by the child),
// or unchanged.
testing::Ran create_with(bool one_cpu, const fs::path& folder, const std::string& level) {
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  if (one_cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  testing::Ran ran = testing::run_program(SFXPACK_PATH,
                                          {"create", "-o", one_cpu ? "ONE.EXE" : "ALL.EXE",
                                           "--stub", "stub", "--level", level, "--force", "in"},
                                          folder);
  sched_setaffinity(0, sizeof all, &all);
  return ran;
}

TEST(ParallelOutput, OneCoreAndAllCoresWriteTheSameBytes) {
  testing::ScratchFolder scratch;
  fs::create_directories(scratch.path() / "in");
  // Many chunks of text; incompressible stretches whose chunks are cut short, so that the chunks
  // parsed ahead have to be parsed again; and small files beside them.
  std::vector<uint8_t> mixed = testing::text_like(400000, 2);
  std::vector<uint8_t> noise = testing::random_bytes(150000, 3);
  mixed.insert(mixed.begin() + 100000, noise.begin(), noise.end());
  write_file(scratch.path() / "in" / "TEXT.TXT", testing::text_like(1500000, 1));
  write_file(scratch.path() / "in" / "MIXED.BIN", mixed);
  write_file(scratch.path() / "in" / "RUNS.BIN", testing::runs(300000, 4));
  write_file(scratch.path() / "in" / "SMALL.TXT", testing::text_like(3000, 5));
  const std::string stub = testing::marker_stub("stub");
  write_file(scratch.path() / "stub", stub);

  for (const char* level : {"9", "7", "1", "0"}) {
    testing::Ran one = create_with(true, scratch.path(), level);
    ASSERT_EQ(one.status, 0) << one.err;
    testing::Ran all = create_with(false, scratch.path(), level);
    ASSERT_EQ(all.status, 0) << all.err;
    std::string a = testing::slurp(scratch.path() / "ONE.EXE");
    std::string b = testing::slurp(scratch.path() / "ALL.EXE");
    ASSERT_EQ(a.size(), b.size()) << "level " << level;
    size_t field = stub.size() - 13;  // builtin_name differs by the output's own name
    b.replace(field, 13, a.substr(field, 13));
    EXPECT_TRUE(a == b) << "level " << level;
    testing::Ran tested = testing::run_program(SFXPACK_PATH, {"test", "ALL.EXE"}, scratch.path());
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  }
}

}  // namespace
}  // namespace sfx
