// The stub's name rules as sfxpack extract applies them: wildcards, and paths composed from
// folded names.
#include "packer/names/extract_names.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

Pattern one_pattern(const std::string& word) {
  std::vector<Pattern> patterns = pattern_words(word);
  EXPECT_EQ(patterns.size(), 1u) << word;
  return patterns.at(0);
}

TEST(ExtractNames, WildcardsMatchAsTheStubMatches) {
  struct Case {
    const char* pattern;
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
      {"*.TXT", "MAIN.TEXT", false},
      {"MAIN.*", "MAIN", true},
      {"M???.TXT", "MAN.TXT", true},
      {"A?", "A", true},
      {"*X.TXT", "MAX.TXT", false},
      {"main.txt", "MAIN.TXT", true},
      {"README", "README.TXT", false},
      {"????????.???", "MAIN.TEXT", false},
      {"~", "^", true},              // pattern bytes from 0x61 up are folded, '~' included
      {"SUB/*.TXT", "A.TXT", true},  // '/' is '\' in a pattern, and the folder part is no name
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_name(one_pattern(c.pattern), c.stored), c.matches)
        << c.pattern << " against " << c.stored;
}

TEST(ExtractNames, RecordsAreChosenByTheFolderPartAndRecurse) {
  struct Case {
    const char* pattern;
    bool recurse;
    const char* record;
    bool chosen;
  };
  const Case cases[] = {
      {"*.TXT", false, "", true},
      {"*.TXT", false, "SUB\\", false},
      {"*.TXT", true, "SUB\\DEEP\\", true},
      {"SUB\\*.*", false, "SUB\\DEEP\\", false},
      {"SUB\\*.*", true, "SUB\\DEEP\\", true},
      {"SUB\\*.*", true, "SUBX\\", false},
      {"SUB\\*.*", true, "", false},
      {"SUB\\", false, "SUBX\\", true},
      {"DEEP\\*.*", true, "SUB\\DEEP\\", false},
      {"\\*.*", true, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(select_record(one_pattern(c.pattern), c.record, c.recurse), c.chosen)
        << c.pattern << (c.recurse ? " -r" : "") << " for " << c.record;
  EXPECT_EQ(pattern_words("A.TXT B.TXT\tC").size(), 3u) << "blanks part words, as in the tail";
}

TEST(ExtractNames, PathsAreComposedFromFoldedNames) {
  struct Case {
    const char* directory;
    const char* name;
    const char* path;    // levels and file joined with '/', or the refusal
    size_t made_levels;  // for a path that is not refused
  };
  const Case cases[] = {
      {"", "main.txt", "MAIN.TXT", 0},
      {"SUB\\DEEP\\", "A.TXT", "SUB/DEEP/A.TXT", 2},
      {"SUB\\A B\\", "X.TXT", "SUB/AX.TXT", 1},  // a blank ends the folder name: no last level
      {"SUB\\", "X|Y", "SUB/X/Y", 1},            // '|' folds to '\': X must exist already
      {"SUB\\\\", "A", "SUB/A", 1},              // an empty level is passed over
      {"SUB\\", "\x01", "file name is empty as the stub reads it", 0},
      {"SUB\\..\\", "A", "folder name has a level that begins with '.'", 0},
      {"", "n\x6e", "NN", 0},
  };
  for (const Case& c : cases) {
    ComposedPath composed = compose_entry_path(c.directory, c.name, false);
    EXPECT_EQ(composed.refusal.empty() ? composed.path.text() : composed.refusal, c.path)
        << c.directory << " + " << c.name;
    if (composed.refusal.empty()) {
      EXPECT_EQ(composed.path.made_levels, c.made_levels) << c.directory << " + " << c.name;
    }
  }
  EXPECT_EQ(compose_entry_path("SUB\\", "MAIN.TXT", true).path.text(), "sub/main.txt");
  EXPECT_EQ(compose_record_path("SUB\\A B\\", false).path.levels, std::vector<std::string>{"SUB"});
}

}  // namespace
}  // namespace sfx
