// How deep each DOS stub's stack goes on the heaviest runs, measured under DOSBox with the
// stack-probe build of the stub (tests/dos/stack_probe): it must leave room for the interrupt
// handlers that run on the same stack, or a deep call chain would overwrite pattern_buffer and
// path_buffer below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "tests/dos/stub_archives.h"

namespace fs = std::filesystem;

namespace {

// What a hardware interrupt handler may push onto the program's stack, with a margin.
constexpr int kInterruptReserveBytes = 128;

}  // namespace

class DosStubStack : public testing::TestWithParam<std::string> {};

TEST_P(DosStubStack, LeavesRoomForInterrupts) {
  SKIP_WITHOUT_DOSBOX();
  const DosStub& probed = dos_stub(GetParam());
  SKIP_UNLESS_BUILT(probed);
  const fs::path drive_c = scratch_directory("stack-" + probed.name);
  fs::create_directories(drive_c / "SFX");
  const Bytes stub = read_bytes(probed.stack_probe);
  for (const ArchiveSpec& archive : {tree_archive(), multi_chunk_archive(), damaged_archive()}) {
    const Bytes file = sfx::write_self_extracting(stub, archive.records, archive.name + ".EXE");
    write_bytes(drive_c / "SFX" / (archive.name + ".EXE"), file);
  }
  const std::vector<DosRun> runs = {
      {"W0", "C:\\SFX\\TREE.EXE", "DESTINAT\\LEVEL1\\LEVEL2\\LEVEL3 -r -l -n"},
      {"W1", "C:\\SFX\\MULTI.EXE", "OUT"},
      {"W2", "C:\\SFX\\DAMAGED.EXE", "OUT -l"},
      {"W3", "C:\\SFX\\TREE.EXE", "OUT *.TXT *.DAT -r"},
  };
  const DosSession session = run_dos_session(*find_dosbox(), drive_c, runs, 240);
  ASSERT_TRUE(session.completed) << session.failure;
  EXPECT_EQ(session.runs[1].exit_status, 4);  // the probe leaves the stub's work alone

  std::ifstream log(drive_c / "STACK.LOG");
  int depth = 0, room = 0, lines = 0, deepest = 0;
  while (log >> depth >> room) {
    ++lines;
    deepest = std::max(deepest, depth);
    SCOPED_TRACE("run " + std::to_string(lines - 1) + ": " + runs[lines - 1].tail);
    EXPECT_LE(depth + kInterruptReserveBytes, room) << depth << " bytes of stack used";
  }
  EXPECT_EQ(lines, static_cast<int>(runs.size()));
  RecordProperty("deepest_stack_bytes", deepest);
  std::printf("deepest stack of the %s stub: %d of %d bytes\n", probed.name.c_str(), deepest, room);
  if (!HasFailure()) fs::remove_all(drive_c);
}

INSTANTIATE_TEST_SUITE_P(Stubs, DosStubStack, DOS_STUB_NAMES);
