// The stub's name rules as sfxpack extract applies them: wildcards, and paths composed from
// folded names.
#include "packer/names/extract_names.h"

#include <gtest/gtest.h>

#include "tests/support/name_rule_cases.h"

namespace sfx {
namespace {

Pattern one_pattern(const std::string& word) {
  std::vector<Pattern> patterns = pattern_words(word);
  EXPECT_EQ(patterns.size(), 1u) << word;
  return patterns.at(0);
}

// The stub's path below the destination as sfxpack writes it: levels joined with '/'; an empty
// level is passed over, as the host does with "//".
std::string host_path(const std::string& stub_path) {
  std::string joined, level;
  for (char c : stub_path + "\\") {
    if (c != '\\') {
      level += c;
    } else if (!level.empty()) {
      joined += (joined.empty() ? "" : "/") + level;
      level.clear();
    }
  }
  return joined;
}

// The cases that the stub's driver tests run as well (tests/support/name_rule_cases.h).
TEST(ExtractNames, ChoosesAndRefusesAsTheStubDoes) {
  for (const name_rule_cases::NameMatch& c : name_rule_cases::kNameMatches)
    EXPECT_EQ(match_name(one_pattern(c.pattern), c.stored), c.matches)
        << c.pattern << " against " << c.stored;
  for (const name_rule_cases::RecordChoice& c : name_rule_cases::kRecordChoices)
    EXPECT_EQ(select_record(one_pattern(c.pattern), c.record, c.recurse), c.chosen)
        << c.pattern << (c.recurse ? " -r" : "") << " for " << c.record;
  for (const name_rule_cases::EntryPath& c : name_rule_cases::kEntryPaths) {
    ComposedPath composed = compose_entry_path(c.record, c.entry, false);
    EXPECT_EQ(!composed.refusal.empty(), c.refused) << c.record << " + " << c.entry;
    if (!c.refused) {
      EXPECT_EQ(composed.path.text(), host_path(c.path)) << c.record << " + " << c.entry;
    }
  }
}

TEST(ExtractNames, PatternWordsAreSplitAndSlashesTurnedAsInTheStubsCommandTail) {
  for (const name_rule_cases::PatternWords& c : name_rule_cases::kPatternWords) {
    std::vector<std::string> folded, expected;
    for (const Pattern& pattern : pattern_words(c.argument)) folded.push_back(pattern.folded);
    for (const char* const* word = c.folded; *word; ++word) expected.emplace_back(*word);
    EXPECT_EQ(folded, expected) << c.argument;
  }
  const Pattern slashed = one_pattern("sub/*.txt");
  EXPECT_EQ(slashed.folded, "SUB\\*.TXT");
  EXPECT_EQ(slashed.directory_length, 4u);
  EXPECT_TRUE(match_name(slashed, "A.TXT"));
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
