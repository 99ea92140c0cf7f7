// Printing one command's help.
#include "packer/cli/usage.h"

#include <cstdio>

#include "packer/names/printable.h"
#include "packer/pack_error.h"

namespace sfx {

// Shared help and error output of the commands. It keeps no state; results go to stdout, failures
// to stderr, where each line is escaped on its own before printing.
bool is_help_option(const std::string& word) {
  return word == "--help" || word == "-h";
}

int print_command_help(const CommandHelp& help) {
  std::printf("usage: %s\n%s", help.usage, help.description);
  return 0;
}

void print_run_error(const PackError& error) {
  for (const std::string& line : error.details())
    std::fprintf(stderr, "sfxpack: %s\n", printable(line).c_str());
  std::fprintf(stderr, "sfxpack: %s\n", printable(error.what()).c_str());
}

}  // namespace sfx
