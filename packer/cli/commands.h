// The commands of sfxpack. Each returns the process exit status and reports on stderr
// (list writes its table to stdout); failures that stop a command are PackErrors.
#ifndef SELFEXTRACT_PACKER_COMMANDS_H_
#define SELFEXTRACT_PACKER_COMMANDS_H_

#include <string>
#include <vector>

#include "packer/files/link_rule.h"

namespace sfx {

struct CreateOptions {
  std::string output;  // "-": standard output
  std::string stub;    // empty or "host": selfextract; "dos": SELFEXT.EXE; else a path
  int level = 9;
  bool force = false;
  bool mangle = false;
  bool quiet = false;    // errors only on stderr
  std::string name_map;  // empty: no name map written
  LinkRule links = LinkRule::kRefuse;
  std::vector<std::string> inputs;
};

struct ExtractOptions {
  std::string archive;
  std::string destination;            // empty: the current folder
  std::vector<std::string> patterns;  // none: everything
  std::string name_map;               // empty: none
  bool recurse = false;               // -r, as for the stub
  bool lower = false;
  bool keep_damaged = false;
};

int run_create(const CreateOptions& options);
// The usage and options of extract, for --help.
extern const char* const kExtractHelp;
// The arguments after "extract"; a PackError is a usage error.
ExtractOptions parse_extract_options(const std::vector<std::string>& args);
int run_extract(const ExtractOptions& options);
int run_list(const std::string& path);
int run_test(const std::string& path);
int run_test(const std::string& path, bool quiet);  // quiet: no line when all is sound

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_COMMANDS_H_
