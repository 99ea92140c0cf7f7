// `sfxpack test`: reports every fault that check_archive finds, with where it is, and the count;
// says which files it could not verify, and how long a destination the stub takes.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/cli/name_map_check.h"
#include "packer/container/archive_check.h"
#include "packer/container/archive_reader.h"
#include "packer/names/name_map_reader.h"
#include "packer/names/printable.h"

namespace sfx {

const CommandHelp kTestHelp = {
    "sfxpack test [-q] [--name-map MAP] FILE...\n",
    "test    decodes every file and checks both CRCs, every name and every limit; exit status 1\n"
    "        on a fault; says which stored files it could not verify\n"
    "  -q             nothing unless a fault\n"
    "  --name-map MAP a fault also names the file's original path, as MAP (from create) gives "
    "it\n"};

TestOptions parse_test_options(const std::vector<std::string>& args) {
  TestOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (is_help_option(a)) {
      options.help = true;
      return options;
    }
    if (a == "-q" || a == "--quiet") {
      options.quiet = true;
    } else if (a == "--name-map") {
      if (i + 1 >= args.size()) throw UsageError("--name-map needs a value");
      options.name_map = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) throw UsageError("test needs a FILE");
  options.archives = files;
  return options;
}

int run_test(const std::string& path) {
  TestOptions options;
  options.archives = {path};
  return run_test(options);
}

namespace {

// A fault that begins with an entry's stored path gets the original path the map gives for it
// right behind: "A~1\\B.TXT (a long/b.txt): ...".
std::string with_original(const std::string& fault, const NameMap& map, const ArchiveCheck& check) {
  size_t best = 0;
  const MappedName* best_name = nullptr;
  for (const CheckedEntry& entry : check.entries) {
    const std::string& stored = entry.path;
    if (stored.size() <= best || fault.compare(0, stored.size() + 2, stored + ": ") != 0) continue;
    if (const MappedName* mapped = map.file(stored)) {
      best = stored.size();
      best_name = mapped;
    }
  }
  if (!best_name) return fault;
  return fault.substr(0, best) + " (" + best_name->original + ")" + fault.substr(best);
}

// One archive's faults and verdict; returns its exit status.
int test_one(const std::string& path, const ArchiveFile& file, const ArchiveView& archive,
             const NameMap* map, bool quiet) {
  ArchiveCheck check = check_archive(file, archive, true);
  std::string shown = printable(path);
  for (const std::string& fault : check.faults)
    std::fprintf(stderr, "sfxpack: %s: %s\n", shown.c_str(),
                 printable(map ? with_original(fault, *map, check) : fault).c_str());
  if (!check.faults.empty()) {
    size_t n = check.faults.size();
    std::string kinds = check.summary();
    std::fprintf(stderr, "sfxpack: %s: %zu fault%s%s%s%s\n", shown.c_str(), n, n == 1 ? "" : "s",
                 kinds.empty() ? "" : " (", kinds.c_str(), kinds.empty() ? "" : ")");
    return 1;
  }
  if (quiet) return 0;
  // Entries that share a block are files with the same bytes stored once: no fault, but said.
  std::string sharing = check.sharing();
  if (!sharing.empty()) sharing = " (" + sharing + ": files with the same bytes, stored once)";
  // Stored blocks carry no checksum: saying "all sound" of them would claim what was not seen.
  if (check.stored_files) {
    std::string stored = stored_files_text(check.stored_files, check.stored_bytes);
    std::printf(
        "%s: %zu file%s in %zu record%s, no fault found%s; %s carr%s no checksum and %s "
        "not verified\n",
        shown.c_str(), check.entries.size(), check.entries.size() == 1 ? "" : "s",
        archive.records.size(), archive.records.size() == 1 ? "" : "s", sharing.c_str(),
        stored.c_str(), check.stored_files == 1 ? "ies" : "y",
        check.stored_files == 1 ? "was" : "were");
  } else {
    std::printf("%s: %zu file%s in %zu record%s, all sound%s\n", shown.c_str(),
                check.entries.size(), check.entries.size() == 1 ? "" : "s", archive.records.size(),
                archive.records.size() == 1 ? "" : "s", sharing.c_str());
  }
  if (!check.entries.empty()) {
    size_t room = kStubPathBytes - check.longest_path;
    std::string destination = room == 0 ? "the stub takes no destination"
                                        : "the stub takes a destination of up to " +
                                              std::to_string(room - 1) + " bytes (" +
                                              std::to_string(room) + " ending in \\ or :)";
    std::printf("%s: the longest path, %s, is %zu bytes: %s\n", shown.c_str(),
                printable(check.longest_path_name).c_str(), check.longest_path,
                destination.c_str());
  }
  return 0;
}

}  // namespace

// Each FILE judged on its own, the exit status 1 when any has a fault or cannot be read. The map
// is checked against all of them together, the volumes of one set sharing one map.
int run_test(const TestOptions& options) {
  std::optional<NameMap> map;
  if (!options.name_map.empty()) map = NameMap::read(options.name_map);
  OpenedArchives opened = open_archives(options.archives);
  int status = opened.any_unreadable;
  if (map && report_map_lines_naming_nothing(*map, opened.archives) != 0) status = 1;
  for (const OpenedArchive& o : opened.archives)
    status |= test_one(o.path, *o.file, o.archive, map ? &*map : nullptr, options.quiet);
  return status;
}

}  // namespace sfx
