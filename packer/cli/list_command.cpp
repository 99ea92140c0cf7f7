// `sfxpack list`: every record and entry with its method, sizes, ratio and CRCs, then a line of
// totals; or all of it as one JSON document (list_json.h). It reads the directory and the block
// headers only: whatever needs a block decoded is for `sfxpack test` to find.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/cli/list_json.h"
#include "packer/cli/name_map_check.h"
#include "packer/container/archive_check.h"
#include "packer/container/archive_reader.h"
#include "packer/names/name_map_reader.h"
#include "packer/names/printable.h"

namespace sfx {
namespace {

// The original path the map gives for an entry, if it names it.
std::optional<std::string> original_file(const NameMap& map, const std::string& stored) {
  // The lookup gives a null pointer for a name the map lacks. That becomes an empty optional,
  // which the table leaves out and the JSON writes as null.
  const MappedName* mapped = map.file(stored);
  if (!mapped) return std::nullopt;
  return mapped->original;
}

// The original path of a folder, as extract would make it, if the map shows it.
std::optional<std::string> original_folder(const NameMap& map, const std::string& stored) {
  // A folder whose stored name is refused has no output path, so no original is shown for it, even
  // if the map has a line for it.
  ComposedPath composed = compose_record_path(stored, false);
  if (!composed.refusal.empty()) return std::nullopt;
  std::optional<TreePath> path = map.folder(stored, composed.path);
  if (!path) return std::nullopt;
  // Levels are joined with a slash before each but the first: "a" and "b" give "a/b". A path
  // without levels gives an empty string, which still counts as found.
  std::string joined;
  for (const std::string& level : path->levels) joined += (joined.empty() ? "" : "/") + level;
  return joined;
}

// These words are part of the JSON format that scripts read, and they come out in the order tested
// here. "fault" only says that there are faults; their texts go into the file's problems.
std::vector<std::string> entry_flags(const CheckedEntry& entry) {
  std::vector<std::string> flags;
  if (entry.shares_block) flags.push_back("shared-block");
  if (entry.overlaps_block) flags.push_back("overlapping-block");
  if (entry.size_differs) flags.push_back("size-differs");
  if (entry.same_file) flags.push_back("same-file");
  if (entry.path_too_long) flags.push_back("path-too-long");
  if (!entry.faults.empty()) flags.push_back("fault");
  return flags;
}

// The check must have been made from this same archive, because its entries are matched to the
// directory by position alone. A null map means that none was given.
ListedArchive listed_archive(const std::string& path, const ArchiveView& archive,
                             const ArchiveCheck& check, const NameMap* map) {
  ListedArchive listed;
  listed.file = path;
  listed.stub_bytes = archive.header_offset;
  // A field that is found but empty stays an empty string in the JSON; null is kept for no field
  // at all.
  if (archive.builtin_name_found) listed.builtin_name = archive.builtin_name;
  listed.directory_bytes = archive.header_length;
  listed.directory_crc = archive.directory_crc;
  listed.directory_crc_right = archive.directory_crc == archive.computed_directory_crc;
  // Must agree with the false that run_list passes to check_archive: it makes the JSON say that
  // the flags come from the headers.
  listed.decoded = false;
  listed.with_map = map != nullptr;
  // Runs on across records, since the check holds the entries in one flat list. After a record of
  // 2 entries, the next record starts at index 2.
  size_t next = 0;
  for (const RecordView& record : archive.records) {
    ListedFolder folder{record.directory_name, std::nullopt};
    if (map) folder.original = original_folder(*map, record.directory_name);
    listed.folders.push_back(std::move(folder));
    for (const EntryView& entry : record.entries) {
      const CheckedEntry& checked = check.entries[next++];
      // An entry holds the index of its block, so entries that share a block read the same
      // judgement.
      const JudgedBlock& block = check.blocks[checked.block].judged;
      ListedFile f;
      f.stored = checked.path;
      if (map) f.original = original_file(*map, f.stored);
      f.block_offset = entry.block_offset;
      f.header = block.header;
      f.block_bytes = block.length;
      f.flags = entry_flags(checked);
      f.problems = checked.faults;
      listed.files.push_back(std::move(f));
    }
  }
  return listed;
}

}  // namespace

const CommandHelp kListHelp = {
    "sfxpack list [--json] [--name-map MAP] FILE...\n",
    "list    shows every folder and file with method, sizes, ratio and CRCs, then the totals;\n"
    "        it reads the directory and the block headers only (test decodes the blocks)\n"
    "  --json         all of it as one JSON document, for scripts\n"
    "  --name-map MAP also each file's original path, as MAP (from create) gives it\n"};

ListOptions parse_list_options(const std::vector<std::string>& args) {
  ListOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help ends the parsing at once, before the test for a missing FILE, so it works alone. A
    // wrong option standing before it is still refused.
    if (is_help_option(a)) {
      options.help = true;
      return options;
    }
    if (a == "--json") {
      options.json = true;
    } else if (a == "--name-map") {
      // Tested before the index moves on, so a trailing --name-map never reads past the arguments.
      // The value is taken as it stands, even if it begins with a dash.
      if (i + 1 >= args.size()) throw UsageError("--name-map needs a value");
      options.name_map = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      // A lone "-" also lands here and is taken as a file name, because an option needs more than
      // one character.
      files.push_back(a);
    }
  }
  if (files.empty()) throw UsageError("list needs a FILE");
  options.archives = files;
  return options;
}

int run_list(const std::string& path) {
  ListOptions options;
  options.archives = {path};
  return run_list(options);
}

namespace {

// The table of one archive; returns the number of entries whose block shows a problem.
int print_table(const std::string& path, const ArchiveView& archive, const ArchiveCheck& check,
                const NameMap* map) {
  int problems = 0;
  // Counted apart from problems: marked follows objected() and feeds the closing note, while
  // problems follows the block findings and decides the exit status.
  size_t marked = 0;
  // The strings made by printable are temporaries that last until this call ends, so their c_str()
  // pointers may be used only within it.
  std::printf("%s: stub %llu bytes, builtin_name %s, directory %u bytes (crc %04X%s)\n",
              printable(path).c_str(), (unsigned long long)archive.header_offset,
              !archive.builtin_name_found    ? "(no field found)"
              : archive.builtin_name.empty() ? "(empty)"
                                             : printable(archive.builtin_name).c_str(),
              archive.header_length, archive.directory_crc,
              archive.directory_crc == archive.computed_directory_crc ? "" : ", WRONG");
  std::printf("%-8s %10s %10s %7s %6s %6s %6s  %s\n", "method", "unpacked", "packed", "ratio",
              "crc", "pcrc", "chunks", "name");
  uint64_t files = 0, unpacked_total = 0, packed_total = 0;  // blocks whose header reads only
  size_t next_entry = 0;
  for (const RecordView& record : archive.records) {
    std::string folder =
        record.directory_name.empty() ? "\\ (root)" : printable(record.directory_name);
    if (map)
      if (std::optional<std::string> original = original_folder(*map, record.directory_name))
        folder += " = " + printable(*original);
    std::printf("%s\n", folder.c_str());
    for (size_t i = 0; i < record.entries.size(); ++i) {
      const CheckedEntry& entry = check.entries[next_entry++];
      const JudgedBlock& block = check.blocks[entry.block].judged;
      std::string name = printable(entry.path);
      ++files;
      marked += entry.objected();
      if (entry.objected()) name += " !";
      if (map)
        if (std::optional<std::string> original = original_file(*map, entry.path))
          name += " = " + printable(*original);
      // Findings are chained behind the name: two of them give ": first; second". The text stays
      // empty when there are none, which the count below relies on.
      std::string problem;
      for (const BlockFinding& finding : block.findings)
        problem += (problem.empty() ? ": " : "; ") + finding.message;
      // Adds 1 however many findings the block has. Entries sharing a damaged block count once
      // each.
      problems += !problem.empty();
      // Without a header there are no sizes to show. The entry is still in the file count but adds
      // nothing to the byte totals.
      if (!block.header) {
        std::printf("%-8s %10s %10s %7s %6s %6s %6s  %s%s\n", "?", "", "", "", "", "", "",
                    name.c_str(), printable(problem).c_str());
        continue;
      }
      const BlockHeader& h = *block.header;
      uint64_t packed = block.length;
      // Packed size as a share of the unpacked: 300 of 1200 bytes gives 25.0%. The block's length
      // includes its header, so a tiny file can pass 100%. An empty file shows 100% instead of
      // dividing by zero.
      double ratio = h.unpacked_size ? 100.0 * packed / h.unpacked_size : 100.0;
      // Totals go by entry, not by block: two files sharing one 300-byte block add 600 to the
      // packed total.
      unpacked_total += h.unpacked_size;
      packed_total += packed;
      if (h.method == BlockMethod::kStored)
        std::printf("%-8s %10u %10llu %6.1f%% %6s %6s %6s  %s", "stored", h.unpacked_size,
                    (unsigned long long)packed, ratio, "-", "-", "-", name.c_str());
      else
        std::printf("%-8s %10u %10llu %6.1f%%   %04X   %04X %6d  %s", "method-1", h.unpacked_size,
                    (unsigned long long)packed, ratio, h.unpacked_crc, h.packed_crc, h.chunk_count,
                    name.c_str());
      // Both rows above leave their line open; this ends it, with or without a problem.
      std::printf("%s\n", printable(problem).c_str());
    }
  }
  size_t folders = archive.records.size();
  // The ratio is that of the two sums, not a mean of the rows, so large files weigh more.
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
  // The kinds may come back empty; the colon is then left out as well.
  if (marked) {
    std::string kinds = check.summary();
    std::printf(
        "! marks %zu entr%s that sfxpack test objects to%s%s; sfxpack test tells why "
        "(list decodes nothing)\n",
        marked, marked == 1 ? "y" : "ies", kinds.empty() ? "" : ": ", kinds.c_str());
  }
  return problems;
}

}  // namespace

// Each FILE on its own: one that cannot be read is reported and the others are still listed.
// The map is checked against all of them together, the volumes of one set sharing one map.
int run_list(const ListOptions& options) {
  std::optional<NameMap> map;
  // An empty value for --name-map counts as no map.
  if (!options.name_map.empty()) map = NameMap::read(options.name_map);
  OpenedArchives opened = open_archives(options.archives);
  // True counts as 1, so one unreadable FILE makes the exit status 1 even when the others list
  // well.
  int problems = opened.any_unreadable;
  if (map) problems += report_map_lines_naming_nothing(*map, opened.archives);
  std::vector<ListedArchive> listed;
  for (size_t i = 0; i < opened.archives.size(); ++i) {
    const OpenedArchive& o = opened.archives[i];
    // The marks: what the headers show.
    ArchiveCheck check = check_archive(*o.file, o.archive, false);
    if (options.json) {
      // Only gathered here and written after the loop, because the archives together form a single
      // document.
      listed.push_back(listed_archive(o.path, o.archive, check, map ? &*map : nullptr));
      // The same count as print_table makes, so the exit status does not depend on --json.
      for (const CheckedEntry& entry : check.entries)
        problems += !check.blocks[entry.block].judged.findings.empty();
    } else {
      // The index counts opened archives, so an unreadable first FILE leaves no blank line at the
      // top.
      if (i != 0) std::printf("\n");
      problems += print_table(o.path, o.archive, check, map ? &*map : nullptr);
    }
  }
  // Written with fputs because names may contain percent signs, which printf would take as
  // formats. If no archive opened, the document still appears, with an empty list.
  if (options.json) std::fputs(list_json(listed).c_str(), stdout);
  // The count is cut to 0 or 1, since a process status may keep only its low 8 bits and 256
  // problems would then read as success.
  return problems == 0 ? 0 : 1;
}

}  // namespace sfx
