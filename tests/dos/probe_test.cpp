// The DOS services on their own: the probe program under DOSBox, and the MZ header the build
// writes for every real-mode program.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dos/dosbox_session.h"
#include "tests/dos/file_tree.h"

namespace fs = std::filesystem;

namespace {

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// What the probe must print when every service does its job, after the echo of its tail.
const char* const kProbeReport =
    "VER:5\r\nPATH:C:\\PROBE.EXE\r\nCREATE:Y\r\nWRITE:Y\r\nOPEN:Y\r\nTAIL4:Y\r\n"
    "DIRECTORY:Y\r\nEND:Y\r\nWINDOW:Y\r\nMISSING:Y\r\nNODIR:Y\r\nBADHANDLE:Y\r\n";

}  // namespace

// The header describes the stub file alone, so the loader never takes an appended archive for
// program; the fields that DOS and sfxpack rely on stand where they must.
TEST(DosProgram, HeaderDescribesTheFileAndTheMemoryPlan) {
  const std::vector<uint8_t> exe = read_bytes(SELFEXTRACT_PROBE_EXE);
  ASSERT_GT(exe.size(), 0xA1u);
  EXPECT_EQ(word_at(exe, 0x00), 0x5A4D);  // "MZ"
  const size_t pages = word_at(exe, 0x04), last_page = word_at(exe, 0x02);
  EXPECT_EQ((pages - 1) * 512 + (last_page == 0 ? 512 : last_page), exe.size());
  EXPECT_EQ(word_at(exe, 0x06), 0);       // no relocations
  EXPECT_EQ(word_at(exe, 0x08), 2);       // a 32-byte header
  EXPECT_EQ(word_at(exe, 0x0A), 0x3078);  // minimum allocation: the memory plan
  EXPECT_EQ(word_at(exe, 0x0C), 0xFFFF);
  EXPECT_EQ(word_at(exe, 0x0E), 0xFFF0);  // SS and CS: the PSP
  EXPECT_EQ(word_at(exe, 0x16), 0xFFF0);
  EXPECT_EQ(word_at(exe, 0x14), 0x181);  // entry at image offset 0x81
  // SP tops the 1024-byte near area, which begins at the paragraph behind the image.
  const size_t image_end = 0x100 + exe.size() - 0x20;
  EXPECT_EQ(word_at(exe, 0x10), (image_end + 15) / 16 * 16 + 1024);
  EXPECT_EQ(std::string(exe.begin() + 0x94, exe.begin() + 0x94 + 10),
            std::string("PROBE.EXE\0", 10));
}

// Tail, version, environment path, transfers at the edges of both far regions, failures and
// the exit status, for three tails whose first words give the exit status.
TEST(DosProgram, ServicesBehaveUnderDosbox) {
  const auto dosbox = find_dosbox();
  if (!dosbox) GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox; .ci/run does)";
  const fs::path drive_c = scratch_directory("probe");
  fs::copy_file(SELFEXTRACT_PROBE_EXE, drive_c / "PROBE.EXE");

  const std::vector<DosRun> runs = {
      {"W0", "C:\\PROBE.EXE", "0"},
      {"W1", "C:\\PROBE.EXE", "255 TWO  WORDS\tTAB"},
      {"W2", "C:\\PROBE.EXE", "   1"},
  };
  const DosSession session = run_dos_session(*dosbox, drive_c, runs, 60);
  ASSERT_TRUE(session.completed) << session.failure;

  const char* const tails[] = {" 0", " 255 TWO  WORDS\tTAB", "    1"};
  const int statuses[] = {0, 255, 1};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i].tail);
    EXPECT_EQ(session.runs[i].console, std::string("TAIL:") + tails[i] + "|\r\n" + kProbeReport);
    EXPECT_EQ(session.runs[i].exit_status, statuses[i]);
  }

  // The window part, then 65,535 bytes of the output region, then nothing for the empty write.
  const std::vector<uint8_t> big = read_bytes(drive_c / "W0" / "SUB" / "BIG.BIN");
  ASSERT_EQ(big.size(), 0xF000u + 0xFFFFu);
  size_t wrong = 0;
  for (size_t i = 0; i < 0xF000; ++i) wrong += big[i] != static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < 0xFFFF; ++i) {
    wrong += big[0xF000 + i] != static_cast<uint8_t>(i ^ (i >> 8) ^ 0x5A);
  }
  EXPECT_EQ(wrong, 0u);
  if (!HasFailure()) fs::remove_all(drive_c);
}
