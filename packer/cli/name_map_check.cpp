// Matching the lines of a name map against an archive's entries.
#include "packer/cli/name_map_check.h"

#include <set>

namespace sfx {

std::vector<std::string> map_lines_naming_nothing(const NameMap& map, const ArchiveView& archive,
                                                  const std::string& archive_path) {
  std::set<std::string> stored;
  for (const RecordView& record : archive.records)
    for (const EntryView& entry : record.entries) stored.insert(record.directory_name + entry.name);
  std::vector<std::string> messages;
  for (const MapLine& line : map.lines())
    if (!stored.count(line.stored))
      messages.push_back(map.shown() + ":" + std::to_string(line.number) + ": " + line.stored +
                         " names no file of " + archive_path);
  return messages;
}

}  // namespace sfx
