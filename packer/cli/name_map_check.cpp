// Matching the lines of a name map against the archives' entries.
#include "packer/cli/name_map_check.h"

#include <set>

namespace sfx {

std::vector<std::string> map_lines_naming_nothing(const NameMap& map,
                                                  const std::vector<MappedArchive>& archives) {
  std::set<std::string> stored;
  std::string names;
  for (const MappedArchive& mapped : archives) {
    names += (names.empty() ? "" : ", ") + mapped.path;
    for (const RecordView& record : mapped.archive->records)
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

}  // namespace sfx
