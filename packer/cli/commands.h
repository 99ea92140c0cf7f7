// The commands of sfxpack. Each returns the process exit status and reports on stderr
// (list writes its table to stdout); failures that stop a command are PackErrors.
//
// Each command's file holds its option parser, its part of the help and its run. A parser takes
// the words after the command's name and throws UsageError for a command line it cannot take;
// `help` in what it gives means --help was asked for, and nothing else of it counts.
#ifndef SELFEXTRACT_PACKER_COMMANDS_H_
#define SELFEXTRACT_PACKER_COMMANDS_H_

#include <string>
#include <vector>

#include "packer/cli/usage.h"
#include "packer/files/link_rule.h"

namespace sfx {

struct CreateOptions {
  std::string output;  // "-": standard output
  std::string stub;    // empty or "host": selfextract; "dos": SELFEXT.EXE; else a path
  int level = 9;
  bool force = false;
  bool mangle = false;
  bool quiet = false;    // errors only on stderr
  bool verbose = false;  // also name the files behind the summaries
  std::string name_map;  // empty: no name map written
  LinkRule links = LinkRule::kRefuse;
  std::vector<std::string> excludes;  // --exclude patterns
  uint64_t volume_size = 0;           // the most bytes a volume may take; 0: volumes only where
                                      // one self-extracting file cannot hold the tree
  std::vector<std::string> inputs;
  bool help = false;
};

// What extract does with a file that already stands at a name.
enum class Overwrite {
  kAlways,  // replace it, as the stub does
  kNever,   // keep it, and the entry is not written
  kAsk,     // ask on the terminal
};

struct ExtractOptions {
  std::vector<std::string> archives;  // the volumes of one set, or any files, into one DEST
  std::string destination;            // empty: the current folder
  std::vector<std::string> patterns;  // none: everything
  std::vector<std::string> excludes;  // --exclude: what these would choose is left out
  std::string name_map;               // empty: none
  bool recurse = false;               // -r, as for the stub
  bool lower = false;
  bool keep_damaged = false;
  Overwrite overwrite = Overwrite::kAlways;
  bool no_space_check = false;  // write even beyond the free space of DEST's file system
  bool quiet = false;           // errors only
  bool verbose = false;         // a line on stdout for each file written or kept
  bool help = false;
};

struct ListOptions {
  std::vector<std::string> archives;  // each listed in turn
  std::string name_map;               // empty: none; else each entry also shows its original path
  bool json = false;                  // one JSON document instead of the table
  bool help = false;
};

struct TestOptions {
  std::vector<std::string> archives;  // each judged on its own
  std::string name_map;  // empty: none; else a fault names the file's original path as well
  bool quiet = false;    // no line when all is sound
  bool help = false;
};

extern const CommandHelp kCreateHelp;
CreateOptions parse_create_options(const std::vector<std::string>& args);
int run_create(const CreateOptions& options);

extern const CommandHelp kExtractHelp;
ExtractOptions parse_extract_options(const std::vector<std::string>& args);
int run_extract(const ExtractOptions& options);

extern const CommandHelp kListHelp;
ListOptions parse_list_options(const std::vector<std::string>& args);
int run_list(const ListOptions& options);
int run_list(const std::string& path);

extern const CommandHelp kTestHelp;
TestOptions parse_test_options(const std::vector<std::string>& args);
int run_test(const TestOptions& options);
int run_test(const std::string& path);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_COMMANDS_H_
