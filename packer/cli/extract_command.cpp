// `sfxpack extract`: writes the files of a self-extracting file of this format, whatever its
// stub, below a folder, decoding every block with the packer's own decoder; nothing is run.
//
// Names, patterns and -r follow the stub: its folding, its refusals and its selection. Where the
// stub would write a damaged file, extract writes nothing unless asked to keep it, and says why.
// The pipeline that does the work is in extraction.h.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/cli/extraction.h"
#include "packer/cli/overwrite_question.h"
#include "packer/container/archive_reader.h"
#include "packer/files/output_tree.h"
#include "packer/files/partial_files.h"
#include "packer/names/name_map_reader.h"
#include "packer/names/printable.h"
#include "packer/pack_error.h"

namespace sfx {

const CommandHelp kExtractHelp = {
    "sfxpack extract [-r] [--lower] [--keep-damaged] [--name-map MAP] [--exclude PATTERN]...\n"
    "                       [--overwrite=always|never|ask] [-q|-v] FILE [DEST] [PATTERN...]\n",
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
    "  -v                 print each file as it is written or kept\n"};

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
  bool options_end = false;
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
  options.archive = words[0];
  if (words.size() > 1) options.destination = words[1];
  options.patterns.assign(words.begin() + std::min<size_t>(2, words.size()), words.end());
  return options;
}

int run_extract(const ExtractOptions& options) {
  NameMap map = options.name_map.empty() ? NameMap() : NameMap::read(options.name_map);
  ArchiveFile file(options.archive);
  ArchiveView archive = read_archive(file);
  // Before anything is made: without a terminal, the run is refused here.
  std::unique_ptr<OverwriteQuestion> question;
  if (options.overwrite == Overwrite::kAsk) question = std::make_unique<OverwriteQuestion>();
  watch_interrupts(printable(file.path()),
                   printable(options.destination.empty() ? "." : options.destination));
  std::unique_ptr<OutputTree> tree;
  try {
    tree = std::make_unique<OutputTree>(options.destination, file.identity());
  } catch (const TreeError& e) {
    throw PackError(e.what());
  }
  return extract_files(options, file, archive, map, *tree, question.get());
}

}  // namespace sfx
