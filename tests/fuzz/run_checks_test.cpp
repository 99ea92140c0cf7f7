// The run checks must fire on the faults they stand guard against, or the fuzzer and the sweeps
// would pass whatever the stub did. Each case is a hand-made run record.
#include "tests/fuzz/run_checks.h"

#include <gtest/gtest.h>

namespace {

const std::string kBanner(73, 'B');

MemoryPlatform finished_run(const std::string& console_lines, uint8_t exit_code) {
  MemoryPlatform run;
  run.console = kBanner + "\r\n\n" + console_lines;
  run.exit_code = exit_code;
  return run;
}

TEST(RunChecks, PathsOutsideTheDestinationAreBreaches) {
  struct Case {
    const char* tail;
    const char* made_directory;  // nullptr: none
    const char* created;
    bool breach;
  };
  const Case cases[] = {
      {"OUT", "OUT", "OUT\\SUB\\A.TXT", false},
      {"D:\\OUT", "D:", "D:\\OUT\\A.TXT", false},  // a level of the destination itself
      {"\\", "", "\\A.TXT", false},
      {"", nullptr, "SUB\\A.TXT", false},
      {"OUT", nullptr, "OUT\\..\\A.TXT", true},
      {"OUT", nullptr, "OUT\\SUB\\.", true},
      {"OUT", nullptr, "OUT\\SUB/../../A", true},  // DOS takes '/' as a separator too
      {"OUT", nullptr, "OUT\\C:A.TXT", true},
      {"", nullptr, "C:A.TXT", true},  // a drive the tail never named
      {"", nullptr, "\\A.TXT", true},  // rooted, though the destination is relative
      {"OUT", nullptr, "OUTX\\A.TXT", true},
      {"OUT", "ELSEWHERE", "OUT\\A.TXT", true},
      {"OUT", "OUT\\..", "OUT\\A.TXT", true},
  };
  for (const Case& c : cases) {
    MemoryPlatform run;
    if (c.made_directory) run.made_directories.push_back(c.made_directory);
    run.created.push_back(c.created);
    std::string breach = check_paths_inside(run, read_tail_facts(c.tail));
    EXPECT_EQ(!breach.empty(), c.breach) << c.tail << " / " << c.created << ": " << breach;
  }
}

TEST(RunChecks, ConsoleMustHoldOnlyStatusLinesThatAgreeWithTheExitStatus) {
  struct Case {
    const char* tail;
    std::string lines;
    uint8_t exit_code;
    bool breach;
  };
  const Case cases[] = {
      {"OUT", "OUT\\A\n\rOUT\\B Read File Error!\n\r", 1, false},
      {"OUT -l", "OUT\\A\r     \rOUT\\B CRC File Error!\n\rOUT\\A", 2, false},
      {"OUT", "OUT\\A\n\r", 2, true},                   // status counts an unseen success
      {"OUT", "OUT\\A Lost File Error!\n\r", 0, true},  // no such failure word
      {"OUT", "OUT\\A\r\n", 1, true},                   // CR LF instead of LF CR
      {"OUT", "OUT\\a\n\r", 1, true},                   // a name byte the fold never leaves
      {"OUT -l", "OUT\\A\rOUT\\A", 2, true},            // no blanks to clear the line
      {"OUT", "OUT\\NOFILE\n\r", 1, true},              // success for a file never made
  };
  for (const Case& c : cases) {
    MemoryPlatform run = finished_run(c.lines, c.exit_code);
    run.files["OUT\\A"] = {};
    std::string breach = check_console(run, read_tail_facts(c.tail));
    EXPECT_EQ(!breach.empty(), c.breach) << c.tail << " / " << c.lines << ": " << breach;
  }
  MemoryPlatform silent_but_chatty = finished_run("", 0);
  EXPECT_NE(check_console(silent_but_chatty, read_tail_facts("OUT -s")), "");
  MemoryPlatform unfinished = finished_run("", 0);
  unfinished.exit_code.reset();
  EXPECT_NE(check_run(unfinished, "OUT"), "");
}

}  // namespace
