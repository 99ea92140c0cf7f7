// Matching the lines of a name map against the archives' entries.
#include "packer/cli/name_map_check.h"

#include <cstdio>
#include <set>

#include "packer/names/printable.h"

namespace sfx {
namespace {

// Cross-checks a name map against the archives it is used with and prints what is left over. The
// helper collects every stored path of all archives into one set first, so a map line counts as
// matched if a single archive holds its path. The public function then escapes each message,
// prints it and returns the count.
std::vector<std::string> map_lines_naming_nothing(const NameMap& map,
                                                  const std::vector<OpenedArchive>& archives) {
  std::set<std::string> stored;
  std::string names;
  for (const OpenedArchive& opened : archives) {
    // Joined even for an archive without records, so the message lists each archive that was
    // searched.
    names += (names.empty() ? "" : ", ") + opened.path;
    for (const RecordView& record : opened.archive.records)
      for (const EntryView& entry : record.entries)
        stored.insert(record.directory_name + entry.name);
  }
  std::vector<std::string> messages;
  for (const MapLine& line : map.lines())
    if (!stored.count(line.stored))
      messages.push_back(map.shown() + ":" + std::to_string(line.number) + ": " + line.stored +
                         " names no file of " + names);
  return messages;
}

}  // namespace

size_t report_map_lines_naming_nothing(const NameMap& map,
                                       const std::vector<OpenedArchive>& archives) {
  std::vector<std::string> messages = map_lines_naming_nothing(map, archives);
  for (const std::string& message : messages)
    std::fprintf(stderr, "sfxpack: %s\n", printable(message).c_str());
  return messages.size();
}

}  // namespace sfx
