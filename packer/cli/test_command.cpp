// `sfxpack test`: reports every fault that check_archive finds, with where it is, and the count;
// says which files it could not verify, and how long a destination the stub takes.
#include <cstdio>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/container/archive_check.h"
#include "packer/container/archive_reader.h"
#include "packer/names/printable.h"

namespace sfx {

const CommandHelp kTestHelp = {
    "sfxpack test [-q] FILE\n",
    "test    decodes every file and checks both CRCs, every name and every limit; exit status 1\n"
    "        on a fault; says which stored files it could not verify (-q: nothing unless a\n"
    "        fault)\n"};

TestOptions parse_test_options(const std::vector<std::string>& args) {
  TestOptions options;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (is_help_option(a)) {
      options.help = true;
      return options;
    }
    if (a == "-q" || a == "--quiet")
      options.quiet = true;
    else
      files.push_back(a);
  }
  if (files.size() != 1) throw UsageError("test takes one FILE");
  options.archive = files[0];
  return options;
}

int run_test(const std::string& path) {
  return run_test(path, false);
}

int run_test(const std::string& path, bool quiet) {
  ArchiveFile file(path);
  ArchiveView archive = read_archive(file);
  ArchiveCheck check = check_archive(file, archive, true);
  std::string shown = printable(path);
  for (const std::string& fault : check.faults)
    std::fprintf(stderr, "sfxpack: %s: %s\n", shown.c_str(), printable(fault).c_str());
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
        "%s: %zu files in %zu records, no fault found%s; %s carr%s no checksum and %s "
        "not verified\n",
        shown.c_str(), check.entries.size(), archive.records.size(), sharing.c_str(),
        stored.c_str(), check.stored_files == 1 ? "ies" : "y",
        check.stored_files == 1 ? "was" : "were");
  } else {
    std::printf("%s: %zu files in %zu records, all sound%s\n", shown.c_str(), check.entries.size(),
                archive.records.size(), sharing.c_str());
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

}  // namespace sfx
