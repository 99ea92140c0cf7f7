// `sfxpack extract`: writes the files of a self-extracting file of this format, whatever its
// stub, below a folder, decoding every block with the packer's own decoder; nothing is run.
//
// Names, patterns and -r follow the stub: its folding, its refusals and its selection. Where the
// stub would write a damaged file, extract writes nothing unless asked to keep it, and says why.
// The pipeline that does the work is in extraction.h.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/cli/extraction.h"
#include "packer/cli/name_map_check.h"
#include "packer/cli/number_text.h"
#include "packer/cli/overwrite_question.h"
#include "packer/container/archive_reader.h"
#include "packer/files/descriptor_room.h"
#include "packer/files/free_space.h"
#include "packer/files/output_tree.h"
#include "packer/files/partial_files.h"
#include "packer/names/name_map_reader.h"
#include "packer/names/printable.h"
#include "packer/pack_error.h"

namespace sfx {

const CommandHelp kExtractHelp = {
    "sfxpack extract [-r] [--lower] [--keep-damaged] [--name-map MAP] [--exclude PATTERN]...\n"
    "                       [--overwrite=always|never|ask] [-q|-v] FILE [DEST] [PATTERN...]\n"
    "       sfxpack extract [OPTION...] [--pattern PATTERN]... -d DEST FILE...\n",
    "extract writes the files of FILE below DEST (default: the current folder) without running\n"
    "        it, with the stub's name rules; PATTERNs and -r choose files as for the stub\n"
    "  -r                 a PATTERN also chooses the folders below its folder\n"
    "  --lower            write names in lower case\n"
    "  --keep-damaged     also keep what a damaged file decoded to\n"
    "  --name-map MAP     write each file that MAP names under its original path\n"
    "  --exclude PATTERN  leave out what PATTERN would choose (as often as needed)\n"
    "  --overwrite=WHEN   a file that exists: always replaced (the default, as the stub does),\n"
    "                     never replaced, or ask on the terminal (y, n, all, none)\n"
    "  -q                 print errors only\n"
    "  -v                 print each file as it is written or kept\n"
    "  -d DEST            every word is a FILE, extracted below DEST (the volumes of a set)\n"
    "  --pattern PATTERN  one more PATTERN, as often as needed\n"
    "  --no-space-check   write even what takes more room than DEST has free\n"};

namespace {

Overwrite overwrite_rule(const std::string& value) {
  if (value == "always") return Overwrite::kAlways;
  if (value == "never") return Overwrite::kNever;
  if (value == "ask") return Overwrite::kAsk;
  throw UsageError("--overwrite takes always, never or ask, not " + value);
}

}  // namespace

ExtractOptions parse_extract_options(const std::vector<std::string>& args) {
  ExtractOptions options;
  std::vector<std::string> words;
  bool options_end = false, dest_given = false;
  auto value = [&](size_t& i, const std::string& option) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a.empty() || a[0] != '-' || a == "-") {
      words.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (is_help_option(a)) {
      options.help = true;
      return options;
    } else if (a == "-r" || a == "--recurse") {
      options.recurse = true;
    } else if (a == "--lower") {
      options.lower = true;
    } else if (a == "--keep-damaged") {
      options.keep_damaged = true;
    } else if (a == "--name-map") {
      options.name_map = value(i, a);
    } else if (a == "--exclude") {
      options.excludes.push_back(value(i, a));
    } else if (a.rfind("--exclude=", 0) == 0) {
      options.excludes.push_back(a.substr(10));
    } else if (a == "--overwrite") {
      options.overwrite = overwrite_rule(value(i, a));
    } else if (a.rfind("--overwrite=", 0) == 0) {
      options.overwrite = overwrite_rule(a.substr(12));
    } else if (a == "-d" || a == "--dest") {
      options.destination = value(i, a);
      dest_given = true;
    } else if (a == "--pattern") {
      options.patterns.push_back(value(i, a));
    } else if (a == "--no-space-check") {
      options.no_space_check = true;
    } else if (a == "-q" || a == "--quiet") {
      options.quiet = true;
    } else if (a == "-v" || a == "--verbose") {
      options.verbose = true;
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  if (options.quiet && options.verbose) throw UsageError("-q and -v cannot go together");
  if (words.empty()) throw UsageError("extract needs a FILE");
  if (dest_given) {  // every word is a FILE
    options.archives = words;
    return options;
  }
  options.archives = {words[0]};
  if (words.size() > 1) options.destination = words[1];
  options.patterns.insert(options.patterns.begin(),
                          words.begin() + std::min<size_t>(2, words.size()), words.end());
  return options;
}

namespace {

// The folders of a window, the files being written on every core and the archives.
constexpr int kDescriptorRoom = 1024;

// At most kConflictsShown of the files held twice are named, then how many more there are.
constexpr size_t kConflictsShown = 20;

// The stored paths of files that two of the archives hold: volumes of one set hold each file
// once, and which copy would be left would depend on the order of the FILEs.
std::vector<std::string> files_held_twice(const std::vector<OpenedArchive>& opened, size_t& count) {
  std::map<std::string, size_t> first_holder;
  std::vector<std::string> conflicts;
  count = 0;
  for (size_t i = 0; i < opened.size(); ++i) {
    std::set<std::string> own;
    for (const RecordView& record : opened[i].archive.records)
      for (const EntryView& entry : record.entries) {
        std::string stored = record.directory_name + entry.name;
        if (!own.insert(stored).second) continue;  // twice in one archive: its own matter
        auto [holder, first] = first_holder.emplace(stored, i);
        if (first || ++count > kConflictsShown) continue;
        conflicts.push_back(opened[holder->second].path + " and " + opened[i].path + " both hold " +
                            stored);
      }
  }
  return conflicts;
}

// Says so before anything is written when chosen files share blocks, and stops when the chosen
// files take more room than the destination's file system has free, unless --no-space-check.
// Files with the same bytes stored once share a block on purpose, so that alone is a note; but
// the same sharing lets a small archive declare more than any disk holds.
void check_demand(const ExtractOptions& options, const std::vector<OpenedArchive>& opened,
                  const std::vector<ExtractionPlan>& plans) {
  std::optional<FreeSpace> space = free_space(options.destination);
  const uint64_t unit = space ? space->block_bytes : 1;
  WriteDemand total;
  for (size_t i = 0; i < plans.size(); ++i) {
    WriteDemand demand = plans[i].demand(unit);
    total.files += demand.files;
    total.bytes += demand.bytes;
    total.room += demand.room;
    if (demand.shared_blocks != 0 && !options.quiet)
      std::fprintf(stderr,
                   "sfxpack: %s: note: %zu files share %zu block%s (files with the same bytes, "
                   "stored once); the %zu files chosen come to %s bytes\n",
                   printable(opened[i].path).c_str(), demand.sharing_files, demand.shared_blocks,
                   demand.shared_blocks == 1 ? "" : "s", demand.files,
                   with_commas(demand.bytes).c_str());
  }
  if (!space || options.no_space_check || total.room <= space->bytes) return;
  const std::string dest = options.destination.empty() ? "." : options.destination;
  throw PackError("the " + std::to_string(total.files) + " files chosen take " +
                  with_commas(total.room) + " bytes and " + dest + " has " +
                  with_commas(space->bytes) +
                  " bytes free; nothing was written (--no-space-check writes them anyway)");
}

}  // namespace

// The FILEs are opened and checked together before anything is written: one that cannot be
// read is reported and the others still extracted; files held twice stop the run. Each is then
// extracted into the one DEST on its own, and the exit status is 1 when any did not go whole.
int run_extract(const ExtractOptions& options) {
  std::optional<NameMap> map;
  if (!options.name_map.empty()) map = NameMap::read(options.name_map);
  OpenedArchives given = open_archives(options.archives);
  const std::vector<OpenedArchive>& opened = given.archives;
  int status = given.any_unreadable;
  if (opened.empty()) return status;  // each was reported; nothing is made
  size_t held_twice = 0;
  std::vector<std::string> conflicts = files_held_twice(opened, held_twice);
  if (held_twice != 0) {
    if (held_twice > conflicts.size())
      conflicts.push_back("and " + std::to_string(held_twice - conflicts.size()) + " more");
    throw PackError("the files given hold " + std::to_string(held_twice) + " file" +
                        (held_twice == 1 ? "" : "s") +
                        " twice; nothing was written (volumes of one set hold each file once)",
                    conflicts);
  }
  const size_t unmatched = map ? report_map_lines_naming_nothing(*map, opened) : 0;
  // Before anything is made: without a terminal, the run is refused here.
  std::unique_ptr<OverwriteQuestion> question;
  if (options.overwrite == Overwrite::kAsk) question = std::make_unique<OverwriteQuestion>();
  std::string label;
  std::vector<FileIdentity> keep;
  for (const OpenedArchive& o : opened) {
    label += (label.empty() ? "" : ", ") + printable(o.path);
    keep.push_back(o.file->identity());
  }
  make_descriptor_room(kDescriptorRoom);  // while this is the only thread
  watch_interrupts(label, printable(options.destination.empty() ? "." : options.destination));
  const NameMap no_map;
  std::vector<ExtractionPlan> plans;
  for (const OpenedArchive& o : opened)
    plans.emplace_back(options, *o.file, o.archive, map ? *map : no_map, question.get());
  check_demand(options, opened, plans);
  std::unique_ptr<OutputTree> tree;
  try {
    tree = std::make_unique<OutputTree>(options.destination, keep);
  } catch (const TreeError& e) {
    throw PackError(e.what());
  }
  for (ExtractionPlan& plan : plans) status |= plan.run(*tree);
  if (unmatched != 0) {
    std::fprintf(stderr, "sfxpack: %s: %zu line%s name%s no file of the files given\n",
                 printable(map->shown()).c_str(), unmatched, unmatched == 1 ? "" : "s",
                 unmatched == 1 ? "s" : "");
    status = 1;
  }
  return status;
}

}  // namespace sfx
