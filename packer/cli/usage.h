// How the commands tell their usage: the error their option parsers throw for a command line
// they cannot take, and the text each prints for --help.
#ifndef SELFEXTRACT_PACKER_USAGE_H_
#define SELFEXTRACT_PACKER_USAGE_H_

#include <stdexcept>
#include <string>

namespace sfx {

class PackError;

// A command line that a command cannot take. main reports it with the hint to --help and exit
// status 2; it is kept apart from PackError, the refusal or failure of a run (status 1), so that
// no message text decides which of the two a fault is.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// A command's part of the help. usage is its synopsis, "sfxpack NAME ...\n", any further line
// indented to stand under it after "usage: "; description is what it does and its options.
struct CommandHelp {
  const char* usage;
  const char* description;
};

// Whether an option word asks for the command's help: --help or -h.
bool is_help_option(const std::string& word);

// `sfxpack NAME --help`: the usage line, a blank line and the description, on stdout. Returns
// the exit status, 0.
int print_command_help(const CommandHelp& help);

// The lines of a failed run on stderr, escaped: each detail, then the message. For main, and for
// a command that goes on with its next FILE.
void print_run_error(const PackError& error);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_USAGE_H_
