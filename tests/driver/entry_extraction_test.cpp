// Output paths, directories, status lines and the refusals that keep output inside the
// destination and inside path_buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/archive_loader.h"
#include "driver/command_line.h"
#include "driver/directory_walk.h"
#include "tests/driver/sfx_fixture.h"
#include "tests/support/name_rule_cases.h"

namespace {

using Strings = std::vector<std::string>;

std::string lines(const MemoryPlatform& platform) {
  EXPECT_EQ(platform.console.compare(0, kBanner.size(), kBanner), 0);
  return platform.console.substr(kBanner.size());
}

const Bytes& root_and_sub_archive() {
  static const Bytes sfx = make_sfx({{"", {entry("README")}}, {"SUB\\", {entry("X")}}});
  return sfx;
}

TEST(ComposeDirectoryPath, BuildsTheDestinationSeparatorAndRecordAndMakesEachLevel) {
  struct Case {
    const char* tail;
    Strings made;
    Strings created;
  };
  const Case cases[] = {
      {"-r", {"SUB"}, {"README", "SUB\\X"}},  // no destination: bare names for the root record
      {"D: -r", {"D:SUB"}, {"D:README", "D:SUB\\X"}},  // no backslash behind a drive
      {"\\ -r", {"", "", "\\SUB"}, {"\\README", "\\SUB\\X"}},
      {"D:\\OUT -r",
       {"D:", "D:\\OUT", "D:", "D:\\OUT", "D:\\OUT\\SUB"},
       {"D:\\OUT\\README", "D:\\OUT\\SUB\\X"}},
      {"out -r", {"OUT", "OUT", "OUT\\SUB"}, {"OUT\\README", "OUT\\SUB\\X"}},  // folded
      {"OUT\\ -r", {"OUT", "OUT", "OUT\\SUB"}, {"OUT\\README", "OUT\\SUB\\X"}},
      {"OUT\tX -r", {"OUT", "OUT", "OUT\\SUB"}, {"OUT\\README", "OUT\\SUB\\X"}},
      {"OUT SUB\\*.TXT", {}, {}},  // SUB\ is chosen but none of its entries matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const MemoryPlatform& platform = run(root_and_sub_archive(), c.tail);
    EXPECT_EQ(platform.made_directories, c.made);
    EXPECT_EQ(platform.created, c.created);
  }
}

TEST(ComposeDirectoryPath, MakesTheLevelsOfADeepRecordOutermostFirst) {
  const MemoryPlatform& platform =
      run(make_sfx({{"", {}}, {"sub\\deep\\", {entry("main.txt", "text")}}}), "OUT -r");
  EXPECT_EQ(platform.made_directories, (Strings{"OUT", "OUT\\SUB", "OUT\\SUB\\DEEP"}));
  EXPECT_EQ(lines(platform), "OUT\\SUB\\DEEP\\MAIN.TXT\n\r");  // stored names are folded too
  EXPECT_EQ(file_text("OUT\\SUB\\DEEP\\MAIN.TXT"), "text");
}

TEST(ComposeDirectoryPath, RecordNamesCutShortOrWithoutTheirBackslashAreUsedAsFolded) {
  const MemoryPlatform& platform =
      run(make_sfx({{"", {}}, {"SUB", {entry("X")}}, {"A\x01Z\\", {entry("Y")}}}), "OUT -r");
  EXPECT_EQ(platform.created, (Strings{"OUT\\SUBX", "OUT\\AY"}));
  EXPECT_EQ(platform.made_directories, (Strings{"OUT", "OUT"}));
}

// The console bytes of a run over A (success), C (success), B (bad block), D (success).
const Bytes& display_archive() {
  static const Bytes sfx =
      make_sfx({{"",
                 {entry("A"), entry("C"),
                  FixtureEntry{"B", Bytes{'Q', 'V', 'X', 9, 0, 0, 0, 0}, {}}, entry("D")}}});
  return sfx;
}

TEST(ExtractEntry, WritesTheStatusLinesOfEachDisplayMode) {
  struct Case {
    const char* tail;
    std::string console;
  };
  const std::string clear5 = "\r     \r";
  const Case cases[] = {
      {"OUT", "OUT\\A\n\rOUT\\C\n\rOUT\\B CRC File Error!\n\rOUT\\D\n\r"},
      {"OUT -n", "A\n\rC\n\rB CRC File Error!\n\rD\n\r"},
      // One line: a success is blanked out by the next name; a failure line stays.
      {"OUT -l", "OUT\\A" + clear5 + "OUT\\C" + clear5 + "OUT\\B CRC File Error!\n\rOUT\\D"},
      {"OUT -l -n", "A\r \rC\r \rB CRC File Error!\n\rD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const MemoryPlatform& platform = run(display_archive(), c.tail);
    EXPECT_EQ(lines(platform), c.console);
    EXPECT_EQ(platform.exit_code, 3);
  }
  EXPECT_EQ(run(display_archive(), "OUT -s -l").console, "");
}

TEST(ExtractEntry, CountsTheColumnUnderSilenceAsIfTheLinesWereShown) {
  for (const char* tail : {"OUT -l", "OUT -l -s"}) {
    SCOPED_TRACE(tail);
    install(display_archive(), tail);
    RunState run;
    dos_command_tail(run.command_tail + 1);
    parse_command_tail(run);
    ASSERT_TRUE(load_directory(run, find_own_path()));
    run_passes(run);
    EXPECT_EQ(run.column, 5);  // "OUT\D" is left on the line
    EXPECT_EQ(run.extracted_count, 3);
  }
}

TEST(ExtractEntry, NamesTheFailureOfEachStep) {
  struct Case {
    const char* what;
    FixtureEntry bad;
    std::string word;
    std::string left_in_file;  // "<missing>" when nothing was created
  };
  const Case cases[] = {
      {"the block has no signature", {"BAD", Bytes{'Q', 'V', 'Z', 0, 0, 0, 0, 9}, {}}, " CRC", ""},
      {"the block lies beyond the end", {"BAD", {}, 0x7FFFFFFFu}, " Read", ""},
      {"the block is cut short",
       {"BAD", Bytes{'Q', 'V', 'X', 0, 0, 0, 0, 9, 'a'}, {}},
       " Read",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MemoryPlatform& platform = run(make_sfx({{"", {c.bad}}}), "OUT");
    EXPECT_EQ(lines(platform), "OUT\\BAD" + c.word + " File Error!\n\r");
    EXPECT_EQ(platform.exit_code, 0);
    EXPECT_EQ(file_text("OUT\\BAD"), c.left_in_file);
    EXPECT_EQ(platform.closed.size(), 1u);  // the output file, whatever the result
  }

  // Reads 0 to 2 load the archive; each stored entry then reads its header and its bytes.
  for (const char* tail : {"OUT", "OUT -e"}) {
    SCOPED_TRACE(tail);
    install(make_sfx({{"", {entry("A"), entry("B"), entry("C")}}}), tail);
    memory_platform().failing_read = 6;  // B's bytes
    run_stub();
    bool stops = std::string(tail) == "OUT -e";
    EXPECT_EQ(lines(memory_platform()),
              std::string("OUT\\A\n\rOUT\\B Read File Error!\n\r") + (stops ? "" : "OUT\\C\n\r"));
    EXPECT_EQ(file_text("OUT\\B"), "");
    EXPECT_EQ(file_text("OUT\\C"), stops ? "<missing>" : "C");
    EXPECT_EQ(memory_platform().exit_code, stops ? 1 : 2);
  }

  install(make_sfx({{"", {entry("A", "contents")}}}), "OUT");
  memory_platform().write_limit = 3;
  run_stub();
  EXPECT_EQ(lines(memory_platform()), "OUT\\A Write File Error!\n\r");
  EXPECT_EQ(file_text("OUT\\A"), "con");

  install(make_sfx({{"", {entry("A"), entry("B")}}}), "OUT");
  memory_platform().failing_creates = {"OUT\\A"};
  run_stub();
  EXPECT_EQ(lines(memory_platform()), "OUT\\A Open File Error!\n\rOUT\\B\n\r");
  EXPECT_EQ(memory_platform().closed.size(), 1u);  // only B's file was open
  EXPECT_EQ(memory_platform().exit_code, 1);
}

TEST(ExtractEntry, ShowsTheNameBeforeTheBlockIsRead) {
  const MemoryPlatform& platform = run(make_sfx({{"", {entry("A")}}}), "OUT");
  ASSERT_GE(platform.reads.size(), 4u);  // trailer, header, directory, then the block
  EXPECT_EQ(platform.reads[3].console_bytes, kBanner.size() + 5);  // "OUT\A" already written
  EXPECT_GE(platform.console_flushes, 1u);
}

TEST(ExtractEntry, KeepPackedHandsTheRawCopyFlagToTheBlockReader) {
  // Sizes and CRCs left 0: the block unpacks only as a raw copy.
  Bytes block = compressed_block({1, 2, 3, 4, 5}, {.chunk_count = 1});
  const MemoryPlatform& platform = run(make_sfx({{"", {FixtureEntry{"P", block, {}}}}}), "-c");
  EXPECT_EQ(platform.exit_code, 1);
  EXPECT_EQ(platform.files.at("P"), block);
}

// Hostile names are refused before anything is made on disk and reported like a create
// failure; the walk goes on with the next entry. Other names are joined below the destination.
// sfxpack extract runs the same cases (tests/support/name_rule_cases.h).
TEST(ExtractEntry, RefusesNamesThatWouldLeaveTheDestinationAndJoinsTheRest) {
  for (const name_rule_cases::EntryPath& c : name_rule_cases::kEntryPaths) {
    SCOPED_TRACE(std::string(c.record) + " + " + c.entry);
    const MemoryPlatform& platform =
        run(make_sfx({{"", {}}, {c.record, {entry(c.entry)}}, {"", {entry("OK")}}}), "OUT -r");
    const std::string path = "OUT\\" + std::string(c.path);
    if (c.refused) {
      EXPECT_EQ(lines(platform), path + " Open File Error!\n\rOUT\\OK\n\r");
      EXPECT_EQ(platform.created, (Strings{"OUT\\OK"}));
      EXPECT_EQ(platform.made_directories, (Strings{"OUT"}));  // for OK alone
      EXPECT_EQ(platform.exit_code, 1);
    } else {
      EXPECT_EQ(platform.created, (Strings{path, "OUT\\OK"}));
    }
  }
}

// A refused entry leaves nothing on disk, not even its record's directories: they are made for
// the record's first entry that is not refused, once, before its file is created.
TEST(ExtractEntry, MakesARecordsLevelsOnlyForAnEntryThatIsNotRefused) {
  const MemoryPlatform& platform = run(make_sfx({{"", {}},
                                                 {"SUB\\", {entry(".."), entry("A"), entry("B")}},
                                                 {"DEEP\\", {entry("..|X")}}}),
                                       "OUT -r");
  EXPECT_EQ(lines(platform),
            "OUT\\SUB\\.. Open File Error!\n\rOUT\\SUB\\A\n\rOUT\\SUB\\B\n\r"
            "OUT\\DEEP\\..\\X Open File Error!\n\r");
  EXPECT_EQ(platform.made_directories, (Strings{"OUT", "OUT\\SUB"}));
  EXPECT_EQ(platform.created, (Strings{"OUT\\SUB\\A", "OUT\\SUB\\B"}));
  EXPECT_EQ(platform.exit_code, 2);
}

TEST(ExtractEntry, TheDestinationIsTheUsersAndNotRestricted) {
  const MemoryPlatform& platform = run(make_sfx({{"", {entry("X")}}}), "..\\..");
  EXPECT_EQ(platform.made_directories, (Strings{"..", "..\\.."}));
  EXPECT_EQ(platform.created, (Strings{"..\\..\\X"}));
}

TEST(ExtractEntry, RefusesAPathThatDoesNotFitPathBuffer) {
  struct Case {
    const char* what;
    std::string destination;
    const char* record;
    std::string shown;  // what path_buffer could hold
    Strings made;
    Strings created;
  };
  const std::string d70(70, 'D'), d74(74, 'D'), d75(75, 'D'), d78(78, 'D'), d79(79, 'D');
  const std::string d100(100, 'D');
  const Case cases[] = {
      {"79 bytes and the NUL fit", d74, "", d74 + "\\ABCD", {d74}, {d74 + "\\ABCD"}},
      {"80 bytes do not", d75, "", d75 + "\\ABC", {}, {}},
      {"no room for the name", d78, "", d78 + "\\", {}, {}},
      {"no room for the separator", d79, "", d79, {}, {}},
      {"the destination alone is too long", d100, "", d79, {}, {}},
      {"the record part is too long", d70, "SUBDIRECTORY\\", d70 + "\\SUBDIREC", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MemoryPlatform& platform =
        run(make_sfx({{"", {}}, {c.record, {entry("ABCD")}}}), c.destination + " -r");
    bool fits = !c.created.empty();
    EXPECT_EQ(lines(platform), c.shown + (fits ? "\n\r" : " Open File Error!\n\r"));
    EXPECT_EQ(platform.made_directories, c.made);
    EXPECT_EQ(platform.created, c.created);
  }
}

}  // namespace
