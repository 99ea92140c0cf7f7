// The name rules that `sfxpack extract` shares with the stub, as one set of cases that both
// suites run: the stub's driver tests (driver/name_selection, driver/entry_extraction) and the
// packer's (packer/names/extract_names). The two implementations share no code, so these cases
// are what keeps them choosing and refusing alike; a case added here is checked on both sides.
//
// Patterns are words as the stub's command tail holds them: folder levels end in '\' ('/' became
// '\' before the stub saw it), bytes are not yet folded. Stored names are the bytes
// of a directory_name or entry name, without the NUL.
#ifndef SELFEXTRACT_TESTS_SUPPORT_NAME_RULE_CASES_H_
#define SELFEXTRACT_TESTS_SUPPORT_NAME_RULE_CASES_H_

namespace name_rule_cases {

// ---- Wildcards: a pattern's name part against a stored entry name -----------------------------

struct NameMatch {
  const char* pattern;  // the folder part, if any, plays no part here
  const char* stored;
  bool matches;
};

inline constexpr NameMatch kNameMatches[] = {
    {"*", "README", true},
    {"*", "MAIN.TXT", false},  // '*' stops at the dot
    {"*.*", "README", true},
    {"*.*", "X.Y.Z", false},
    {"*.", "README", true},  // a '.' at the pattern's end matches a name without one
    {"*.", "MAIN.TXT", false},
    {"*.", "MAIN.", true},  // its only '.' is the last byte
    {"*.TXT", "MAIN.TEXT", false},
    {"MAIN.*", "MAIN", true},
    {"M???.TXT", "MAN.TXT", true},  // '?' also matches nothing before a dot
    {"M???.TXT", "MAIN.TXT", true},
    {"A?", "A", true},
    {"*X.TXT", "MAX.TXT", false},  // '*' has taken every byte before the dot
    {"main.txt", "MAIN.TXT", true},
    {"README", "README.TXT", false},
    {"????????.???", "MAIN.TEXT", false},
    {"~", "^", true},       // every pattern byte from 0x61 up is folded, '~' (0x7E) included
    {"*", "low", true},     // a stored lower-case name is matched only by wildcards,
    {"low", "low", false},  // since the pattern folds to LOW
    {"SUB\\*.TXT", "A.TXT", true},
    {"SUB\\*.*", "README", true},
    {"*.TXT", "README", false},
    {"D:*.TXT", "MAIN.TXT", false},  // a drive is no folder part: "D:" must match
};

// ---- Words: the patterns that one argument gives ----------------------------------------------

struct PatternWords {
  const char* argument;   // one command-line argument, '/' already turned into '\'
  const char* folded[3];  // the folded pattern of each word it gives, in order; nullptr ends
};

inline constexpr PatternWords kPatternWords[] = {
    {"A.TXT b.txt", {"A.TXT", "B.TXT", nullptr}},
    {"A  B", {"A", "B", nullptr}},  // a run of blanks is one gap
    // A TAB is no gap: it stays inside the word, and the folded pattern ends at it. (sfxpack
    // once split here and chose every file through SUB\.)
    {"X\tSUB\\", {"X", nullptr}},
    {"SUB\\*.TXT\x01Z", {"SUB\\*.TXT", nullptr}},
    {"\tX", {"", nullptr}},  // a word that folds to nothing is the empty pattern: everything
};

// ---- Records: which folders a pattern's folder part chooses -----------------------------------

struct RecordChoice {
  const char* pattern;
  bool recurse;        // -r
  const char* record;  // stored directory_name
  bool chosen;
};

inline constexpr RecordChoice kRecordChoices[] = {
    {"*.TXT", false, "", true},  // no folder part: the root
    {"*.TXT", false, "SUB\\", false},
    {"*.TXT", true, "SUB\\DEEP\\", true},
    {"SUB\\*.*", false, "SUB\\", true},
    {"SUB\\*.*", false, "SUB\\DEEP\\", false},
    {"SUB\\*.*", true, "SUB\\DEEP\\", true},
    {"SUB\\*.*", true, "SUBX\\", false},
    {"SUB\\*.*", true, "", false},
    {"sub\\main.txt", false, "SUB\\", true},  // the pattern is folded
    {"SUB\\*.*", false, "sub\\", false},      // the stored name is not
    {"SUB\\", false, "SUBX\\", true},         // an empty name part chooses everything
    {"SUB\\", true, "", true},
    {"SU\\*.*", true, "SUB\\", false},
    {"DEEP\\*.*", true, "SUB\\DEEP\\", false},  // the folder part is matched from the root
    {"\\*.*", true, "", false},
    {"D:*.TXT", false, "", true},
    {"SUB\\DEEP\\*.*", false, "SUB\\DEEP\\", true},
    {"SUB\\DEEP\\*.*", false, "SUB\\", false},  // the record name ends first
    {"SUB\\DEEP\\*.*", true, "SUB\\", false},
};

// ---- Confinement: the path of an entry below the destination, or its refusal ------------------

struct EntryPath {
  const char* record;  // stored directory_name
  const char* entry;   // stored entry name
  // The folded record and entry names as the stub joins them below the destination ('|' and
  // other bytes above 0x5F fold, a byte at or below 0x20 ends a name).
  const char* path;
  bool refused;  // the name could reach outside the destination: nothing is made for it
};

inline constexpr EntryPath kEntryPaths[] = {
    {"", "..", "..", true},
    {"", ".", ".", true},
    {"", "...", "...", true},
    {"", "\\X", "\\X", true},
    {"", "C:X", "C:X", true},
    {"", "A/B", "A/B", true},
    {"", "..|..|X", "..\\..\\X", true},  // '|' folds to '\'
    {"", "X\\..", "X\\..", true},
    {"", "X|.", "X\\.", true},
    {"", ".X", ".X", true},  // no 8.3 name begins with a dot
    {"", "X|..Y", "X\\..Y", true},
    {"..\\", "X", "..\\X", true},
    {"SUB\\..\\..\\", "X", "SUB\\..\\..\\X", true},
    {"\\", "X", "\\X", true},
    {"C:\\", "X", "C:\\X", true},
    {"A/\\", "X", "A/\\X", true},
    {".|", "X", ".\\X", true},
    {"..|", "X", "..\\X", true},
    {"SUB\\..\\", "A", "SUB\\..\\A", true},
    // Names that only look like a way out.
    {"", "A..B", "A..B", false},
    {"", "X.", "X.", false},
    {"", "X..", "X..", false},
    {"", "A|B.C", "A\\B.C", false},  // inside the destination; the level A must exist
    {"A.\\B..\\", "Y", "A.\\B..\\Y", false},
    // How names are folded and joined.
    {"", "main.txt", "MAIN.TXT", false},
    {"SUB\\DEEP\\", "A.TXT", "SUB\\DEEP\\A.TXT", false},
    {"sub\\", "n\x6e", "SUB\\NN", false},
    {"SUB\\A B\\", "X.TXT", "SUB\\AX.TXT", false},  // a blank ends the record name
    {"SUB", "X", "SUBX", false},                    // a record name without its backslash
    {"A\x01Z\\", "Y", "AY", false},
    {"SUB\\", "X|Y", "SUB\\X\\Y", false},
};

}  // namespace name_rule_cases

#endif  // SELFEXTRACT_TESTS_SUPPORT_NAME_RULE_CASES_H_
