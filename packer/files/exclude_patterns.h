// Which files and folders `sfxpack create --exclude PATTERN` leaves out.
//
// A pattern is a shell glob over host names, byte for byte and case-sensitive: `*` matches any
// run of characters but '/', `?` one character but '/', `[...]` one character of a set (`[a-z]`,
// `[!.]` for any but '.'), and `\` takes the next character as it is; a `*` also matches a
// leading '.'. Paths are those below the input folder, with '/' between levels (a file argument
// is its bare name), as the name map shows them.
//
// - A pattern without '/' is matched against the name alone, at every level: `*.o`, `.git`.
// - A pattern with a '/' is matched against the whole path below the input folder: `docs/old`,
//   `src/*/test.c`; a leading '/' only says so (`/build` is the top-level build alone).
// - A pattern ending in '/' matches folders only: `cache/`.
//
// A folder that is left out is left out whole: nothing below it is scanned, so nothing below it
// can stop the run either.
#ifndef SELFEXTRACT_PACKER_EXCLUDE_PATTERNS_H_
#define SELFEXTRACT_PACKER_EXCLUDE_PATTERNS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

class ExcludePatterns {
 public:
  ExcludePatterns() = default;
  explicit ExcludePatterns(const std::vector<std::string>& patterns);

  // Whether path (below its input folder) is left out. is_folder is asked only when a
  // folder-only pattern matches, so that the caller looks at the disk only then.
  bool excludes(std::string_view path, const std::function<bool()>& is_folder) const;
  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::string glob;
    bool whole_path;   // held a '/': matched against the whole path
    bool folder_only;  // ended in '/'
  };
  std::vector<Pattern> patterns_;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_EXCLUDE_PATTERNS_H_
