// `sfxpack test`: reports every fault that check_archive finds, with where it is, and the count.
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
    "test    decodes every file and checks both CRCs and every limit; exit status 1 on a fault\n"
    "        (-q: no line when all is sound)\n"};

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
  ArchiveCheck check = check_archive(file, archive);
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
  if (!quiet)
    std::printf("%s: %zu files in %zu records, all sound\n", shown.c_str(), check.entries.size(),
                archive.records.size());
  return 0;
}

}  // namespace sfx
