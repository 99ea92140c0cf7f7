// Which records and entries a pattern chooses.
#include "driver/name_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/directory_walk.h"
#include "platform/host_regions.h"
#include "platform/memory/memory_platform.h"
#include "tests/support/name_rule_cases.h"

namespace {

// The two positions only have to keep the names apart: a record name at 100 has 199 bytes and its
// NUL before it would run into the entry name at 300.
constexpr uint16_t kRecordName = 100;  // where the tests put a stored record name
constexpr uint16_t kEntryName = 300;   // and a stored entry name

// Writes the name and its closing NUL straight into the directory buffer, with no archive loaded.
// The NUL ends the name whatever bytes lie behind it.
void store(uint16_t position, const std::string& name) {
  DirectoryBytes directory = dos_directory_buffer();
  std::memcpy(host_bytes(directory) + position, name.data(), name.size());
  directory[position + name.size()] = 0;
}

// A RunState whose current pattern is pattern ("" for the empty pattern).
RunState with_pattern(const std::string& pattern, bool recurse) {
  RunState run;
  // The pattern is the second word of the tail, so a destination has to stand before it. "*.TXT"
  // with recurse becomes "OUT *.TXT -r"; an empty pattern leaves "OUT" alone.
  std::string text = pattern.empty() ? "OUT" : "OUT " + pattern;
  if (recurse) text += " -r";
  // The text starts at index 1 because byte 0 of a DOS command tail is its length, which is not
  // filled in here. Text and CR together must fit in command_tail.
  std::memcpy(run.command_tail + 1, text.data(), text.size());
  run.command_tail[1 + text.size()] = '\r';
  parse_command_tail(run);
  return run;
}

// The cases that sfxpack extract runs as well (tests/support/name_rule_cases.h).
TEST(NameSelection, ChoosesRecordsAndNamesAsSfxpackExtractDoes) {
  for (const name_rule_cases::RecordChoice& c : name_rule_cases::kRecordChoices) {
    SCOPED_TRACE(std::string(c.pattern) + (c.recurse ? " -r | " : " | ") + c.record);
    reset_memory_platform();
    store(kRecordName, c.record);
    RunState run = with_pattern(c.pattern, c.recurse);
    EXPECT_EQ(select_record(run, split_pattern(run), dos_directory_buffer(), kRecordName),
              c.chosen);
  }
  for (const name_rule_cases::NameMatch& c : name_rule_cases::kNameMatches) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.stored);
    reset_memory_platform();
    store(kEntryName, c.stored);
    RunState run = with_pattern(c.pattern, false);
    EXPECT_EQ(match_name(split_pattern(run), dos_directory_buffer(), kEntryName), c.matches);
  }
}

// The folded pattern of every pass that the words of one argument make, behind a destination.
TEST(NameSelection, SplitsAnArgumentIntoPatternsAsSfxpackExtractDoes) {
  for (const name_rule_cases::PatternWords& c : name_rule_cases::kPatternWords) {
    SCOPED_TRACE(c.argument);
    RunState run = with_pattern(c.argument, false);
    std::vector<std::string> folded;
    for (bool more = run.pattern_cursor != 0; more; more = advance_pattern_cursor(run)) {
      split_pattern(run);
      folded.emplace_back(reinterpret_cast<const char*>(pattern_buffer));
    }
    std::vector<std::string> expected;
    for (const char* const* word = c.folded; *word; ++word) expected.emplace_back(*word);
    EXPECT_EQ(folded, expected);
  }
}

// A run without a pattern word has one pass with the empty pattern, which chooses everything;
// sfxpack extract has no such word.
TEST(NameSelection, TheEmptyPatternChoosesEveryRecordAndName) {
  for (const char* record : {"", "SUB\\DEEP\\", "sub\\"}) {
    for (const char* name : {"README", "MAIN.TXT", "low"}) {
      SCOPED_TRACE(std::string(record) + name);
      reset_memory_platform();
      store(kRecordName, record);
      store(kEntryName, name);
      RunState run = with_pattern("", false);
      PatternSplit split = split_pattern(run);
      EXPECT_TRUE(select_record(run, split, dos_directory_buffer(), kRecordName));
      EXPECT_TRUE(match_name(split, dos_directory_buffer(), kEntryName));
    }
  }
}

TEST(SplitPattern, FindsTheLastBackslashAndAnEmptyNamePart) {
  struct Case {
    const char* pattern;
    // Counts the bytes up to and including the last backslash, 0 when there is none.
    uint16_t directory_length;
    bool name_empty;
  };
  // In a\b\c the last backslash is at index 3, so the length is 4 and the name part is c. A tab
  // ends the pattern: X is all that remains of the last case, and the backslash behind the tab
  // does not count.
  const Case cases[] = {
      {"", 0, true},         {"*.TXT", 0, false}, {"SUB\\", 4, true},
      {"a\\b\\c", 4, false}, {"\\", 1, true},     {"X\tSUB\\", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The RunState is a temporary that is gone after this statement, so the checks below read just
    // the length and the flag.
    PatternSplit split = split_pattern(with_pattern(c.pattern, false));
    EXPECT_EQ(split.directory_length, c.directory_length);
    EXPECT_EQ(split.name_empty, c.name_empty);
  }
}

}  // namespace
