// How `sfxpack extract` turns stored names into paths below the destination and chooses entries
// by pattern: the stub's folding, refusals and pattern rules, over strings.
#ifndef SELFEXTRACT_PACKER_EXTRACT_NAMES_H_
#define SELFEXTRACT_PACKER_EXTRACT_NAMES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

// The stub's copy of a name piece: every byte from 0x61 upward is lowered by 0x20, and the copy
// ends at the first byte at or below 0x20.
std::string fold_name(std::string_view stored);

// Why a folded name piece would not stay below the folder it is appended to, or nothing: a
// leading '\', a '/' or ':' anywhere, or a level that begins with '.'.
std::optional<std::string> confinement_problem(std::string_view folded);

// A path below the destination, level by level.
struct TreePath {
  std::vector<std::string> levels;  // folders
  size_t made_levels = 0;           // the first made_levels levels are made when missing; the
                                    // rest must exist already
  std::string file;                 // empty for a folder
  // The first exact_levels levels, and the file where exact_file is set, are host names to be
  // taken byte for byte (the name map's); the others are the stub's names, which reuse an
  // existing name that differs only in case, as the host stub does.
  size_t exact_levels = 0;
  bool exact_file = false;
  std::string text() const;  // levels and file joined with '/'
};

// Either a path or the reason it is refused.
struct ComposedPath {
  TreePath path;
  std::string refusal;  // empty: path is good
};

// The folders of a record, as the stub makes them: the folded directory_name up to its last '\'.
ComposedPath compose_record_path(std::string_view directory_name, bool lower);

// The file of an entry, as the stub composes it: the folded directory_name, then the folded name.
// Levels that come from the record are made; a '\' inside the entry name makes nothing, so the
// level before it must exist, as under the stub.
ComposedPath compose_entry_path(std::string_view directory_name, std::string_view name, bool lower);

// One pattern word, folded and split as the stub splits it.
struct Pattern {
  std::string word;  // as given, for messages
  std::string folded;
  size_t directory_length = 0;  // up to and including the last '\'
  bool name_empty = true;
};

// The pattern words of one command-line argument, as the stub's command tail holds them: blanks
// separate words, '/' stands for '\', and each word is folded as the stub folds it, so that it
// ends at its first byte at or below 0x20 (a TAB inside a word cuts the rest of it off).
std::vector<Pattern> pattern_words(std::string_view argument);

// Whether the pattern chooses the record with this stored directory_name; recurse is -r.
bool select_record(const Pattern& pattern, std::string_view directory_name, bool recurse);

// Whether the pattern's name part matches the stored entry name.
bool match_name(const Pattern& pattern, std::string_view name);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_EXTRACT_NAMES_H_
