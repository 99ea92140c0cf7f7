// `sfxpack list`: every record and entry with its method, sizes, ratio and CRCs, then a line of
// totals. It reads the directory and the block headers only: whatever needs a block decoded is
// for `sfxpack test` to find.
#include <cstdio>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/container/archive_check.h"
#include "packer/container/archive_reader.h"
#include "packer/names/printable.h"

namespace sfx {

const CommandHelp kListHelp = {
    "sfxpack list FILE\n",
    "list    shows every folder and file with method, sizes, ratio and CRCs, then the totals;\n"
    "        it reads the directory and the block headers only (test decodes the blocks)\n"};

ListOptions parse_list_options(const std::vector<std::string>& args) {
  ListOptions options;
  for (const std::string& a : args) {
    if (is_help_option(a)) {
      options.help = true;
      return options;
    }
  }
  if (args.size() != 1) throw UsageError("list takes one FILE");
  options.archive = args[0];
  return options;
}

int run_list(const std::string& path) {
  ArchiveFile file(path);
  ArchiveView archive = read_archive(file);
  ArchiveCheck check = check_archive(file, archive, false);  // the marks: what the headers show
  size_t marked = 0;
  std::printf("%s: stub %llu bytes, builtin_name %s, directory %u bytes (crc %04X%s)\n",
              printable(path).c_str(), (unsigned long long)archive.header_offset,
              !archive.builtin_name_found    ? "(no field found)"
              : archive.builtin_name.empty() ? "(empty)"
                                             : printable(archive.builtin_name).c_str(),
              archive.header_length, archive.directory_crc,
              archive.directory_crc == archive.computed_directory_crc ? "" : ", WRONG");
  std::printf("%-8s %10s %10s %7s %6s %6s %6s  %s\n", "method", "unpacked", "packed", "ratio",
              "crc", "pcrc", "chunks", "name");
  int problems = 0;
  uint64_t files = 0, unpacked_total = 0, packed_total = 0;  // blocks whose header reads only
  size_t next_entry = 0;
  for (const RecordView& record : archive.records) {
    std::printf("%s\n", record.directory_name.empty() ? "\\ (root)"
                                                      : printable(record.directory_name).c_str());
    for (size_t i = 0; i < record.entries.size(); ++i) {
      const CheckedEntry& entry = check.entries[next_entry++];
      const JudgedBlock& block = check.blocks[entry.block].judged;
      std::string name = printable(entry.path);
      ++files;
      marked += entry.objected();
      if (entry.objected()) name += " !";
      std::string problem;
      for (const BlockFinding& finding : block.findings)
        problem += (problem.empty() ? ": " : "; ") + finding.message;
      problems += !problem.empty();
      if (!block.header) {
        std::printf("%-8s %10s %10s %7s %6s %6s %6s  %s%s\n", "?", "", "", "", "", "", "",
                    name.c_str(), printable(problem).c_str());
        continue;
      }
      const BlockHeader& h = *block.header;
      uint64_t packed = block.length;
      double ratio = h.unpacked_size ? 100.0 * packed / h.unpacked_size : 100.0;
      unpacked_total += h.unpacked_size;
      packed_total += packed;
      if (h.method == BlockMethod::kStored)
        std::printf("%-8s %10u %10llu %6.1f%% %6s %6s %6s  %s", "stored", h.unpacked_size,
                    (unsigned long long)packed, ratio, "-", "-", "-", name.c_str());
      else
        std::printf("%-8s %10u %10llu %6.1f%%   %04X   %04X %6d  %s", "method-1", h.unpacked_size,
                    (unsigned long long)packed, ratio, h.unpacked_crc, h.packed_crc, h.chunk_count,
                    name.c_str());
      std::printf("%s\n", printable(problem).c_str());
    }
  }
  size_t folders = archive.records.size();
  std::printf("%-8s %10llu %10llu %6.1f%% %6s %6s %6s  %llu file%s in %zu folder%s\n", "total",
              (unsigned long long)unpacked_total, (unsigned long long)packed_total,
              unpacked_total ? 100.0 * packed_total / unpacked_total : 100.0, "", "", "",
              (unsigned long long)files, files == 1 ? "" : "s", folders, folders == 1 ? "" : "s");
  if (std::string sharing = check.sharing(); !sharing.empty())
    std::printf("%s: files with the same bytes, stored once\n", sharing.c_str());
  if (check.stored_files)
    std::printf("%s carr%s no checksum; sfxpack test cannot verify %s\n",
                stored_files_text(check.stored_files, check.stored_bytes).c_str(),
                check.stored_files == 1 ? "ies" : "y", check.stored_files == 1 ? "it" : "them");
  if (marked) {
    std::string kinds = check.summary();
    std::printf(
        "! marks %zu entr%s that sfxpack test objects to%s%s; sfxpack test tells why "
        "(list decodes nothing)\n",
        marked, marked == 1 ? "y" : "ies", kinds.empty() ? "" : ": ", kinds.c_str());
  }
  return problems == 0 ? 0 : 1;
}

}  // namespace sfx
