// Putting the blockers of a run into one report.
#include "packer/cli/blocker_report.h"

#include "packer/cli/number_text.h"
#include "packer/pack_error.h"

namespace sfx {
namespace {

// "a, b and c"
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  // The first part gets no separator and the last gets " and ", so one part stands alone and two
  // read "a and b".
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

}  // namespace

std::string counted(size_t n, const char* one, const char* many) {
  return with_commas(n) + " " + (n == 1 ? one : many);
}

void BlockerReport::add(const std::vector<std::string>& lines, const std::string& counted,
                        const std::string& way_past, const std::string& subject) {
  // Dropping empty kinds here lets a caller add every kind unconditionally and then test empty()
  // once before raise().
  if (!lines.empty()) kinds_.push_back({lines, counted, way_past, subject});
}

void BlockerReport::raise() const {
  std::vector<std::string> details, counts;
  // The ways past, each option once, with all that it gets past: in the order the kinds came.
  std::vector<std::pair<std::string, std::vector<std::string>>> ways;
  for (const Kind& kind : kinds_) {
    for (size_t i = 0; i < kind.lines.size() && i < kLinesPerKind; ++i)
      details.push_back(kind.lines[i]);
    // With 23 lines, 20 are shown and this adds "... and 3 more of these".
    if (kind.lines.size() > kLinesPerKind)
      details.push_back("... and " + std::to_string(kind.lines.size() - kLinesPerKind) +
                        " more of these");
    counts.push_back(kind.counted);
    // A linear search keeps first-seen order, which a sorted map would lose. Special files and
    // unreadable ones both give "--exclude PATTERN", so they merge into "--exclude PATTERN for the
    // special files and what cannot be read".
    auto way = ways.begin();
    while (way != ways.end() && way->first != kind.way_past) ++way;
    if (way == ways.end())
      ways.push_back({kind.way_past, {kind.subject}});
    else
      way->second.push_back(kind.subject);
  }
  // The verb is singular only for one kind with one line: "1 link stops", but "1 link and 1 name
  // stop".
  details.push_back("nothing was written: " + joined(counts) +
                    (kinds_.size() == 1 && kinds_[0].lines.size() == 1 ? " stops" : " stop") +
                    " this run");
  std::string message = "ways past them:";
  for (size_t i = 0; i < ways.size(); ++i)
    message += (i == 0 ? " " : "; ") + ways[i].first + " for " + joined(ways[i].second);
  throw PackError(message, std::move(details));
}

}  // namespace sfx
