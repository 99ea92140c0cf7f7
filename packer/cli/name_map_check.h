// Which lines of a name map name no file of the archives they are used with.
#ifndef SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_
#define SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_

#include <string>
#include <vector>

#include "packer/cli/opened_archives.h"
#include "packer/names/name_map_reader.h"

namespace sfx {

// Reports on stderr, one escaped "sfxpack: " line each, every map line whose STORED path is no
// entry's stored path (its record's directory_name and its name) in any of the archives (the
// volumes of one set share one map), in the map's order: "MAP:LINE: STORED names no file of
// ARCHIVE[, ARCHIVE...]". A map made for another archive, or one whose lines were changed, shows
// so here instead of leaving files silently under their stored names. Returns how many there
// were.
size_t report_map_lines_naming_nothing(const NameMap& map,
                                       const std::vector<OpenedArchive>& archives);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_
