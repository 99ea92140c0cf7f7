// The one report of everything that keeps `sfxpack create` from packing a tree: a line for each
// blocker, kind after kind, then how many of each stop the run, then the options that would get
// past them. One run shows them all, so that a tree is not mended one refusal at a time.
#ifndef SELFEXTRACT_PACKER_BLOCKER_REPORT_H_
#define SELFEXTRACT_PACKER_BLOCKER_REPORT_H_

#include <string>
#include <vector>

namespace sfx {

class BlockerReport {
 public:
  // One kind of blocker: a line for each (at most kLinesPerKind are shown), what they are, as the
  // count line names them ("3 links", "the directory's size"), and the option that gets past
  // them with what it gets past ("--mangle", "the names"). Kinds without lines are left out.
  void add(const std::vector<std::string>& lines, const std::string& counted,
           const std::string& way_past, const std::string& subject);
  bool empty() const { return kinds_.empty(); }

  // Throws the PackError that carries the whole report: the lines, then the count line, with
  // the ways past them as its message, the last line shown.
  [[noreturn]] void raise() const;

  static constexpr size_t kLinesPerKind = 20;

 private:
  struct Kind {
    std::vector<std::string> lines;
    std::string counted, way_past, subject;
  };
  std::vector<Kind> kinds_;
};

// "3 links", "1 link": n and the noun that fits it.
std::string counted(size_t n, const char* one, const char* many);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_BLOCKER_REPORT_H_
