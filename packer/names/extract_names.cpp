// Folding, refusals, path composition and pattern selection for `sfxpack extract`.
#include "packer/names/extract_names.h"

namespace sfx {
namespace {

constexpr char kBackslash = '\\';
constexpr char kBlank = ' ';

bool ends_word(unsigned char byte) {
  return byte <= 0x20;
}

void lower_ascii(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Splits a folded path at its backslashes. Levels end at a '\'; the piece behind the last one
// is the file. Empty levels (two backslashes in a row) are passed over, as the host does with
// "//". Levels that end before made_end are counted as made.
TreePath split_levels(const std::string& folded, size_t made_end, bool lower) {
  TreePath path;
  size_t start = 0;
  for (;;) {
    size_t end = folded.find(kBackslash, start);
    if (end == std::string::npos) break;
    if (end > start) {
      path.levels.push_back(folded.substr(start, end - start));
      if (end < made_end) path.made_levels = path.levels.size();
    }
    start = end + 1;
  }
  path.file = folded.substr(start);
  if (lower) {
    for (std::string& level : path.levels) lower_ascii(level);
    lower_ascii(path.file);
  }
  return path;
}

}  // namespace

std::string fold_name(std::string_view stored) {
  std::string folded;
  for (char c : stored) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x61) byte = static_cast<unsigned char>(byte - 0x20);
    if (ends_word(byte)) break;
    folded.push_back(static_cast<char>(byte));
  }
  return folded;
}

std::optional<std::string> confinement_problem(std::string_view folded) {
  if (!folded.empty() && folded[0] == kBackslash) return "begins with '\\'";
  bool level_start = true;
  for (char c : folded) {
    if (c == '/') return "holds '/'";
    if (c == ':') return "holds ':'";
    if (level_start && c == '.') return "has a level that begins with '.'";
    level_start = c == kBackslash;
  }
  return std::nullopt;
}

std::string TreePath::text() const {
  std::string joined;
  for (const std::string& level : levels) joined += level + "/";
  return joined + file;
}

ComposedPath compose_record_path(std::string_view directory_name, bool lower) {
  std::string folded = fold_name(directory_name);
  ComposedPath composed;
  if (std::optional<std::string> problem = confinement_problem(folded)) {
    composed.refusal = "folder name " + *problem;
    return composed;
  }
  composed.path = split_levels(folded, folded.size(), lower);
  composed.path.file.clear();  // a piece behind the last '\' is no level: the stub makes none
  composed.path.made_levels = composed.path.levels.size();
  return composed;
}

ComposedPath compose_entry_path(std::string_view directory_name, std::string_view name,
                                bool lower) {
  std::string record = fold_name(directory_name);
  std::string entry = fold_name(name);
  ComposedPath composed;
  if (std::optional<std::string> problem = confinement_problem(record)) {
    composed.refusal = "folder name " + *problem;
  } else if (std::optional<std::string> problem = confinement_problem(entry)) {
    composed.refusal = "file name " + *problem;
  } else {
    composed.path = split_levels(record + entry, record.size(), lower);
    if (composed.path.file.empty()) composed.refusal = "file name is empty as the stub reads it";
  }
  return composed;
}

std::vector<Pattern> pattern_words(std::string_view argument) {
  // The stub's tail parts words at blanks only: a TAB or another control byte stays inside its
  // word, and the folded pattern ends there.
  std::vector<Pattern> patterns;
  size_t i = 0;
  while (i < argument.size()) {
    if (argument[i] == kBlank) {
      ++i;
      continue;
    }
    size_t end = argument.find(kBlank, i);
    if (end == std::string_view::npos) end = argument.size();
    Pattern pattern;
    pattern.word = std::string(argument.substr(i, end - i));
    std::string tail_word = pattern.word;
    for (char& c : tail_word)
      if (c == '/') c = kBackslash;
    pattern.folded = fold_name(tail_word);
    size_t last = pattern.folded.rfind(kBackslash);
    pattern.directory_length = last == std::string::npos ? 0 : last + 1;
    pattern.name_empty = pattern.directory_length == pattern.folded.size();
    patterns.push_back(std::move(pattern));
    i = end;
  }
  return patterns;
}

bool select_record(const Pattern& pattern, std::string_view directory_name, bool recurse) {
  if (pattern.name_empty) return true;
  std::string_view part(pattern.folded.data(), pattern.directory_length);
  if (directory_name.substr(0, part.size()) != part) return false;
  return directory_name.size() == part.size() || recurse;
}

bool match_name(const Pattern& pattern, std::string_view name) {
  if (pattern.name_empty) return true;
  size_t at = 0;
  auto stored = [&]() -> int {
    return at < name.size() ? static_cast<unsigned char>(name[at]) : 0;
  };
  for (size_t p = pattern.directory_length; p <= pattern.folded.size(); ++p) {
    int wanted = p < pattern.folded.size() ? static_cast<unsigned char>(pattern.folded[p]) : 0;
    if (wanted == 0) return at == name.size();
    if (wanted == '*') {
      while (stored() != 0 && stored() != '.') ++at;
    } else if (wanted == '?') {
      if (stored() != 0 && stored() != '.') ++at;
    } else if (wanted == '.' && stored() == 0) {
      // A '.' at the end of the name matches its absence: "*." chooses names without a dot.
    } else {
      if (stored() != wanted) return false;
      ++at;
    }
  }
  return false;
}

}  // namespace sfx
