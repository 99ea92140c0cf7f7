// The checks that every stub run on hostile input must pass; see run_checks.h.
#include "tests/fuzz/run_checks.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

constexpr size_t kTailTextBytes = 126;  // the platform passes on at most this much, then a CR
// Counts the text alone. The three bytes CR LF LF follow it, so the first status line starts at
// console offset 76.
constexpr size_t kBannerTextBytes = 73;
// The leading space belongs to each word: at 0x20 it lies below the range of name bytes, so it is
// also what ends the name in front of it.
constexpr std::string_view kFailureWords[] = {" Open", " CRC", " Read", " Write"};
constexpr std::string_view kFailureEnd = " File Error!\n\r";

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Shows a path with its unprintable bytes escaped, so that a report stays on one line.
std::string printable(std::string_view bytes) {
  std::string shown;
  // Taken as unsigned char so that bytes from 0x80 up stay positive, both in the range test and
  // when printed as two hex digits.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"') {
      shown.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return "\"" + shown + "\"";
}

// A make-directory of one of the destination's own levels: the destination directory cut just
// before one of its separators ("" for a destination that begins with '\').
bool is_destination_level(const std::string& path, const std::string& directory) {
  // The size test comes first because it keeps the index into directory in range. For the
  // directory "D:\OUT\" the paths "D:" and "D:\OUT" pass, while "D:\O" fails because the next byte
  // is 'U' and not a separator.
  return path.size() < directory.size() && directory.compare(0, path.size(), path) == 0 &&
         is_separator(directory[path.size()]);
}

std::string check_one_path(const std::string& path, const std::string& directory,
                           const char* what) {
  // The directory normally ends in its separator, so "OUTX\A.TXT" does not pass for "OUT\". An
  // empty directory matches every path and leaves the judgement to the tests below.
  if (path.compare(0, directory.size(), directory) != 0) {
    return std::string(what) + " " + printable(path) + " lies outside the destination " +
           printable(directory);
  }
  std::string_view rest(path);
  rest.remove_prefix(directory.size());
  if (!rest.empty() && is_separator(rest.front())) {
    return std::string(what) + " " + printable(path) + " adds an absolute level to " +
           printable(directory);
  }
  // The destination's own drive colon went with the prefix, so a colon found here came from behind
  // it, as in "OUT\C:A.TXT".
  if (rest.find(':') != std::string_view::npos) {
    return std::string(what) + " " + printable(path) + " holds ':' past the destination";
  }
  size_t start = 0;
  // The bound includes rest.size() so that the empty level behind a trailing separator is a valid
  // last step. "SUB\." yields "SUB" and ".", then start becomes 6, past the size of 5, and the
  // loop ends.
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view level = rest.substr(start, end - start);
    if (level == "." || level == "..") {
      return std::string(what) + " " + printable(path) + " climbs with a \"" + std::string(level) +
             "\" level";
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

TailFacts read_tail_facts(const std::string& tail_text) {
  std::string text = tail_text.substr(0, kTailTextBytes);
  text = text.substr(0, text.find('\r'));
  TailFacts facts;
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // A tail whose first word is an option names no destination. The directory then stays empty, and
  // output paths must be relative.
  if (pos < text.size() && text[pos] != '-') {
    facts.has_destination = true;
    for (size_t i = pos; i < text.size(); ++i) {
      uint8_t byte = static_cast<uint8_t>(text[i]);
      // A TAB or other control byte ends the destination too, so "OUT", TAB, "X" gives "OUT"; an
      // option word below needs a space before it.
      if (byte <= 0x20) break;
      // The fold lowers every byte from 0x61 up by 0x20, not just letters: 'o' becomes 'O', '{'
      // becomes '[' and 0xFF becomes 0xDF. Hence no folded byte exceeds 0xDF, the upper limit for
      // names in check_console.
      facts.destination.push_back(static_cast<char>(byte >= 0x61 ? byte - 0x20 : byte));
    }
  }
  facts.destination_directory = facts.destination;
  // "D:" stays drive-relative and "OUT" becomes "OUT\"; a backslash already there is not doubled.
  if (!facts.destination.empty() && facts.destination.back() != ':' &&
      facts.destination.back() != '\\') {
    facts.destination_directory.push_back('\\');
  }
  // Every word that begins with '-' is an option word; only the byte behind the '-' counts.
  for (size_t i = 0; i < text.size(); ++i) {
    bool word_start = text[i] == '-' && (i == 0 || text[i - 1] == ' ');
    if (!word_start || i + 1 >= text.size()) continue;
    switch (text[i + 1]) {
      case 's':
        facts.silent = true;
        break;
      case 'n':
        facts.names_only = true;
        break;
      case 'l':
        facts.one_line = true;
        break;
      default:
        break;
    }
  }
  return facts;
}

std::string check_paths_inside(const MemoryPlatform& run, const TailFacts& facts) {
  const std::string& directory = facts.destination_directory;
  for (const std::string& path : run.made_directories) {
    // Only directories get this exception; a created file must lie below the full destination
    // directory.
    if (is_destination_level(path, directory)) continue;
    std::string breach = check_one_path(path, directory, "made directory");
    if (!breach.empty()) return breach;
  }
  for (const std::string& path : run.created) {
    std::string breach = check_one_path(path, directory, "created file");
    if (!breach.empty()) return breach;
  }
  return "";
}

std::string check_console(const MemoryPlatform& run, const TailFacts& facts) {
  const std::string& console = run.console;
  if (facts.silent) {
    return console.empty() ? "" : "console output under -s: " + printable(console.substr(0, 40));
  }
  // This length test must precede the loop, which indexes the banner bytes directly.
  if (console.size() < kBannerTextBytes + 3) {
    return "console shorter than the banner: " + printable(console);
  }
  for (size_t i = 0; i < kBannerTextBytes; ++i) {
    if (console[i] < 0x20 || console[i] > 0x7E) return "banner byte " + std::to_string(i);
  }
  if (console.compare(kBannerTextBytes, 3, "\r\n\n") != 0) return "banner does not end in CR LF LF";

  size_t pos = kBannerTextBytes + 3;
  // Length of the success name still standing on the line under -l, or 0 when there is nothing to
  // clear.
  uint8_t column = 0;
  unsigned successes = 0;
  // Captures pos by reference, so each call looks at the current position. Text cut short by the
  // console's end compares unequal.
  auto at = [&](std::string_view text) { return console.compare(pos, text.size(), text) == 0; };
  while (pos < console.size()) {
    if (facts.one_line && column != 0) {
      // After "OUT\A" the column is 5, so seven bytes are expected: CR, five blanks, CR.
      std::string clearing(column + 2u, ' ');  // CR, the blanks, CR
      clearing.front() = clearing.back() = '\r';
      if (!at(clearing)) return "missing clearing sequence at console byte " + std::to_string(pos);
      pos += clearing.size();
      column = 0;
      // An entry whose name folds to nothing may follow: under -n its line shows only this.
      if (pos == console.size() && facts.names_only) break;
      if (pos == console.size()) return "console ends after a clearing sequence";
    }
    size_t name_start = pos;
    while (pos < console.size() && static_cast<uint8_t>(console[pos]) >= 0x21 &&
           static_cast<uint8_t>(console[pos]) <= 0xDF) {
      ++pos;
    }
    std::string name = console.substr(name_start, pos - name_start);
    bool success = false;
    // Under -l a success is ended only by the next entry's clearing CR or by the end of the
    // console.
    if (pos == console.size() || (facts.one_line && console[pos] == '\r')) {
      if (!facts.one_line) return "status line " + printable(name) + " has no line end";
      success = true;
      column = static_cast<uint8_t>(name.size());
    } else if (!facts.one_line && at("\n\r")) {
      success = true;
      pos += 2;
    } else {
      bool failure = false;
      for (std::string_view word : kFailureWords) {
        // The word must match first: that proves the offset behind it is within the console, and
        // compare would throw on one beyond the end.
        if (at(word) && console.compare(pos + word.size(), kFailureEnd.size(), kFailureEnd) == 0) {
          pos += word.size() + kFailureEnd.size();
          failure = true;
          break;
        }
      }
      if (!failure) {
        return "malformed status line " + printable(name) + " then " +
               printable(console.substr(pos, 24));
      }
    }
    if (success) {
      ++successes;
      bool found = false;
      for (const auto& [path, bytes] : run.files) {
        // Under -n the line shows no directory, so the name is compared with the end of each path:
        // "A.TXT" fits "OUT\SUB\A.TXT". The size test keeps the subtraction from wrapping.
        if (facts.names_only ? path.size() >= name.size() &&
                                   path.compare(path.size() - name.size(), name.size(), name) == 0
                             : path == name) {
          found = true;
          break;
        }
      }
      if (!found) return "success shown for " + printable(name) + ", which is no file";
    }
  }
  if (run.exit_code) {
    // Under -n -l, an entry whose name folds to nothing (its first byte is at or below 0x20)
    // writes no byte at all when it succeeds, so it may count without being seen.
    size_t unseen = facts.names_only && facts.one_line && run.created.size() > successes
                        ? run.created.size() - successes
                        : 0;
    bool agrees = false;
    // With three creates and one visible success, unseen is 2 and a status of 1, 2 or 3 agrees. In
    // other modes unseen is 0, so the single pass demands an exact match.
    for (size_t k = 0; k <= unseen && !agrees; ++k) {
      // The status is one byte, so the count is cut to eight bits as well: 256 successes agree
      // with status 0.
      agrees = static_cast<uint8_t>(successes + k) == *run.exit_code;
    }
    if (!agrees) {
      return "exit status " + std::to_string(*run.exit_code) + " but " + std::to_string(successes) +
             " successes shown";
    }
  }
  return "";
}

std::string check_run(const MemoryPlatform& run, const std::string& tail_text) {
  // Tested before the other checks because check_console skips its comparison of counts when there
  // is no status.
  if (!run.exit_code) return "the run ended without an exit status";
  TailFacts facts = read_tail_facts(tail_text);
  std::string breach = check_paths_inside(run, facts);
  // Paths are judged first, and a breach there is reported alone.
  if (breach.empty()) breach = check_console(run, facts);
  return breach;
}
