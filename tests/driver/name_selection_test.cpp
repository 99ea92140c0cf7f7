// Which records and entries a pattern chooses.
#include "driver/name_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "platform/host_regions.h"
#include "platform/memory/memory_platform.h"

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

TEST(NameSelection, ChoosesRecordsByTheDirectoryPartAndEntriesByTheNamePart) {
  struct Case {
    const char* pattern;
    bool recurse;
    const char* record;
    const char* entry;
    // True only when the record and the entry are both chosen.
    bool extracted;
  };
  const Case cases[] = {
      {"", false, "", "README", true},
      {"", false, "SUB\\DEEP\\", "MAIN.TXT", true},
      {"*.TXT", false, "", "MAIN.TXT", true},
      {"*.TXT", false, "SUB\\", "MAIN.TXT", false},  // record not chosen
      {"*.TXT", true, "SUB\\DEEP\\", "MAIN.TXT", true},
      {"*.TXT", true, "SUB\\", "README", false},  // name does not match
      {"SUB\\*.*", false, "SUB\\", "README", true},
      {"SUB\\*.*", false, "SUB\\DEEP\\", "README", false},
      {"SUB\\*.*", true, "SUB\\DEEP\\", "README", true},
      {"SUB\\*.*", true, "SUBX\\", "README", false},
      {"SUB\\*.*", true, "", "README", false},
      {"sub\\main.txt", false, "SUB\\", "MAIN.TXT", true},
      {"SUB\\", false, "SUBX\\", "README", true},  // an empty name part chooses everything
      {"SU\\*.*", true, "SUB\\", "README", false},
      {"DEEP\\*.*", true, "SUB\\DEEP\\", "README", false},
      {"\\*.*", true, "", "README", false},
      {"D:*.TXT", false, "", "MAIN.TXT", false},
      {"SUB\\DEEP\\*.*", false, "SUB\\DEEP\\", "X", true},
      {"SUB\\DEEP\\*.*", false, "SUB\\", "X", false},  // the record name ends first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + (c.recurse ? " -r | " : " | ") + c.record + c.entry);
    reset_memory_platform();
    store(kRecordName, c.record);
    store(kEntryName, c.entry);
    RunState run = with_pattern(c.pattern, c.recurse);
    PatternSplit split = split_pattern(run);
    // match_name runs only for a chosen record, so a false result does not tell which of the two
    // calls refused.
    bool extracted = select_record(run, split, dos_directory_buffer(), kRecordName) &&
                     match_name(split, dos_directory_buffer(), kEntryName);
    EXPECT_EQ(extracted, c.extracted);
  }
}

TEST(NameSelection, MatchesNamePartsAgainstStoredNames) {
  struct Case {
    const char* name_part;
    const char* stored;
    bool matches;
  };
  const Case cases[] = {
      {"*", "README", true},
      {"*", "MAIN.TXT", false},
      {"*.*", "README", true},
      {"*.*", "X.Y.Z", false},
      {"*.", "README", true},
      {"*.", "MAIN.TXT", false},
      {"*.", "MAIN.", true},  // its only '.' is the last byte
      {"*.TXT", "MAIN.TEXT", false},
      {"MAIN.*", "MAIN", true},
      {"M???.TXT", "MAN.TXT", true},
      {"M???.TXT", "MAIN.TXT", true},
      {"A?", "A", true},
      {"*X.TXT", "MAX.TXT", false},
      {"main.txt", "MAIN.TXT", true},
      {"README", "README.TXT", false},
      {"????????.???", "MAIN.TEXT", false},
      {"~", "^", true},       // pattern bytes from 0x7B up are folded too
      {"*", "low", true},     // a stored lower-case name is matched only by wildcards
      {"low", "low", false},  // since the pattern folds to LOW
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name_part) + " ~ " + c.stored);
    reset_memory_platform();
    store(kEntryName, c.stored);
    // Recursion is off but has no bearing here, since select_record is never called.
    RunState run = with_pattern(c.name_part, false);
    EXPECT_EQ(match_name(split_pattern(run), dos_directory_buffer(), kEntryName), c.matches);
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
