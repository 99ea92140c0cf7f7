// The passes of a run: which patterns are used, in what order entries are extracted, and when
// the run stops.
#include "driver/directory_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "tests/driver/sfx_fixture.h"

namespace {

// The pattern words of the passes for tail, "" standing for the empty pattern.
std::vector<std::string> passes_of(const std::string& tail) {
  RunState run;
  std::memcpy(run.command_tail + 1, tail.data(), tail.size());
  run.command_tail[1 + tail.size()] = '\r';
  parse_command_tail(run);
  std::vector<std::string> passes;
  do {
    std::string word;
    for (uint16_t i = run.pattern_cursor;
         run.pattern_cursor != 0 && run.command_tail[i] != ' ' && run.command_tail[i] != '\r';
         ++i) {
      word.push_back(static_cast<char>(run.command_tail[i]));
    }
    passes.push_back(word);
  } while (advance_pattern_cursor(run) && passes.size() < 20);
  return passes;
}

TEST(AdvancePatternCursor, GivesOnePassPerPatternWord) {
  using Passes = std::vector<std::string>;
  struct Case {
    const char* tail;
    Passes passes;
  };
  const Case cases[] = {
      {"", {""}},
      {"OUT", {""}},
      {"OUT *.TXT", {"*.TXT"}},
      {"OUT *.TXT README -r SUB\\*.*", {"*.TXT", "README", "SUB\\*.*"}},
      {"OUT -r *.TXT", {"", "*.TXT"}},
      {"-r OUT *.TXT", {"", "OUT", "*.TXT"}},
      {"-s -e", {""}},
      {"  OUT  A   -n  B  ", {"A", "B"}},
      {"OUT A OUT", {"A", "OUT"}},  // only the destination's own position is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(passes_of(c.tail), c.passes);
  }
}

// The status lines of a run without the banner.
std::string lines(const MemoryPlatform& platform) {
  EXPECT_EQ(platform.console.compare(0, kBanner.size(), kBanner), 0);
  return platform.console.substr(kBanner.size());
}

const Bytes& three_record_archive() {
  static const Bytes sfx = make_sfx({
      {"", {entry("README"), entry("MAIN.TXT")}},
      {"SUB\\", {entry("A.TXT"), entry("B.DAT")}},
      {"SUB\\DEEP\\", {entry("C.TXT")}},
  });
  return sfx;
}

TEST(RunPasses, ExtractsRecordsInDirectoryOrderAndEntriesInStoredOrder) {
  const MemoryPlatform& platform = run(three_record_archive(), "OUT");
  EXPECT_EQ(lines(platform),
            "OUT\\README\n\rOUT\\MAIN.TXT\n\r"
            "OUT\\SUB\\A.TXT\n\rOUT\\SUB\\B.DAT\n\r"
            "OUT\\SUB\\DEEP\\C.TXT\n\r");
  EXPECT_EQ(platform.exit_code, 5);
  EXPECT_EQ(file_text("OUT\\SUB\\DEEP\\C.TXT"), "C.TXT");
  EXPECT_EQ(file_text("OUT\\MAIN.TXT"), "MAIN.TXT");
}

TEST(RunPasses, AnEntryChosenByTwoPassesIsExtractedShownAndCountedTwice) {
  const MemoryPlatform& platform = run(three_record_archive(), "OUT -r *.TXT SUB\\A.*");
  // Pass 1, the empty pattern, with -r: everything. Pass 2: *.TXT everywhere. Pass 3: SUB\A.*.
  EXPECT_EQ(lines(platform),
            "OUT\\README\n\rOUT\\MAIN.TXT\n\rOUT\\SUB\\A.TXT\n\rOUT\\SUB\\B.DAT\n\r"
            "OUT\\SUB\\DEEP\\C.TXT\n\r"
            "OUT\\MAIN.TXT\n\rOUT\\SUB\\A.TXT\n\rOUT\\SUB\\DEEP\\C.TXT\n\r"
            "OUT\\SUB\\A.TXT\n\r");
  EXPECT_EQ(platform.exit_code, 9);
  EXPECT_EQ(file_text("OUT\\SUB\\A.TXT"), "A.TXT");  // the later create truncated the file
}

TEST(RunPasses, ARecordThatIsNotChosenIsPassedOverWithItsEntries) {
  // Without -r the empty directory part chooses the root record only; README inside SUB\ is not
  // extracted although its name matches.
  Bytes sfx = make_sfx({{"", {}}, {"SUB\\", {entry("README")}}, {"", {entry("README")}}});
  const MemoryPlatform& platform = run(sfx, "OUT README");
  EXPECT_EQ(lines(platform), "OUT\\README\n\r");
  EXPECT_EQ(
      std::count(platform.made_directories.begin(), platform.made_directories.end(), "OUT\\SUB"),
      0);
}

TEST(RunPasses, StopOnErrorEndsTheRunAtTheFirstFailure) {
  const FixtureEntry bad{"BAD", Bytes{'X', 'X', 'X', 0, 0, 0, 0, 0}, {}};  // no signature
  Bytes sfx = make_sfx({{"", {entry("A"), bad, entry("C")}}});
  const MemoryPlatform& stopped = run(sfx, "OUT -e A C");
  // Pass 1 (the empty pattern) stops at BAD: C and the passes for A and C are not attempted.
  EXPECT_EQ(lines(stopped), "OUT\\A\n\rOUT\\BAD CRC File Error!\n\r");
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_EQ(stopped.created.size(), 2u);

  const MemoryPlatform& going_on = run(sfx, "OUT -r A C");
  EXPECT_EQ(lines(going_on),
            "OUT\\A\n\rOUT\\BAD CRC File Error!\n\rOUT\\C\n\rOUT\\A\n\rOUT\\C\n\r");
  EXPECT_EQ(going_on.exit_code, 4);
  // OUT was made in each pass, and only once before the first entry of the pass.
  EXPECT_EQ(going_on.made_directories, (std::vector<std::string>{"OUT", "OUT", "OUT"}));

  const MemoryPlatform& no_failure = run(make_sfx({{"", {entry("A")}}}), "OUT -e A A");
  EXPECT_EQ(no_failure.exit_code, 3);
}

TEST(RunPasses, TheExitStatusIsTheCountOfExtractedEntriesModulo256) {
  std::vector<FixtureEntry> entries;
  for (int i = 0; i < 128; ++i)
    entries.push_back(entry(std::string(1, 'F').append(std::to_string(i))));
  Bytes sfx = make_sfx({{"", entries}});
  EXPECT_EQ(run(sfx, "OUT * * -s").exit_code, 0);     // 2 passes of 128: 256
  EXPECT_EQ(run(sfx, "OUT * * F1 -s").exit_code, 1);  // and one more: 257
  EXPECT_EQ(run(sfx, "OUT * F1 -s").exit_code, 129);
}

TEST(RunPasses, EachEntryReadsItsOwnBlockWhateverTheBlockOrder) {
  // Blocks stored in reverse order of their entries.
  Bytes a = stored_block("first"), b = stored_block("second");
  uint32_t header_end = kFillerBytes + 8 + (2 + 1 + 1) + 2 * (2 + 4);
  Bytes sfx = make_sfx({{"",
                         {FixtureEntry{"A", b, header_end + static_cast<uint32_t>(b.size())},
                          FixtureEntry{"B", a, header_end}}}});
  run(sfx, "");
  EXPECT_EQ(file_text("A"), "first");
  EXPECT_EQ(file_text("B"), "second");
}

TEST(RunPasses, ABlockOffsetFrom2GbOnIsReadThereExactly) {
  // Offsets from 2 GB to 4 GB - 1 are positions from the start, neither negative nor the end of
  // the file: B's read asks at its own offset and, behind the end of this small file, comes up
  // short. A dropped seek would fill B from C's block, right behind A's.
  constexpr uint32_t kFarOffset = 0xFFFFFFF0u;
  Bytes sfx = make_sfx({{"", {entry("A"), FixtureEntry{"B", {}, kFarOffset}, entry("C")}}});
  const MemoryPlatform& platform = run(sfx, "");
  EXPECT_EQ(lines(platform), "A\n\rB Read File Error!\n\rC\n\r");
  EXPECT_EQ(file_text("B"), "");
  EXPECT_TRUE(std::any_of(platform.reads.begin(), platform.reads.end(),
                          [](const ReadRequest& read) { return read.offset == kFarOffset; }));
}

}  // namespace
