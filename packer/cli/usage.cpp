// Printing one command's help.
#include "packer/cli/usage.h"

#include <cstdio>

namespace sfx {

bool is_help_option(const std::string& word) {
  return word == "--help" || word == "-h";
}

int print_command_help(const CommandHelp& help) {
  std::printf("usage: %s\n%s", help.usage, help.description);
  return 0;
}

}  // namespace sfx
