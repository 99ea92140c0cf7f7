// sfxpack: makes, lists and tests self-extracting files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/cli/usage.h"
#include "packer/names/printable.h"
#include "packer/pack_error.h"

namespace {

// Takes the command line apart and turns its outcome into an exit status. Help and version are
// answered at once; any other first word goes to run_command, which parses the remaining words and
// then either prints that command's help or runs it. Parsers and commands report failure by
// throwing, and main alone maps this to a status: 2 for a usage error, 1 for a failed run.
constexpr const char* kVersion = "1.0.0";

// sfxpack --help: every command's usage, then every command's description.
void print_overview() {
  const sfx::CommandHelp* commands[] = {&sfx::kCreateHelp, &sfx::kListHelp, &sfx::kTestHelp,
                                        &sfx::kExtractHelp};
  // Only the first usage line carries the word; the later lead is seven blanks, as wide as "usage:
  // ", so the synopses line up.
  const char* lead = "usage: ";
  for (const sfx::CommandHelp* command : commands) {
    std::printf("%s%s", lead, command->usage);
    lead = "       ";
  }
  std::printf("%ssfxpack COMMAND --help\n", lead);
  std::printf("%ssfxpack --help | --version\n\n", lead);
  for (const sfx::CommandHelp* command : commands) std::fputs(command->description, stdout);
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "sfxpack: %s\n(sfxpack --help shows the usage)\n",
               sfx::printable(message).c_str());
  return 2;
}

// The command named first, run on the words after it.
int run_command(const std::string& command, const std::vector<std::string>& args) {
  // Parsing finishes before anything runs, so a bad option stops the command before it has begun
  // its work.
  if (command == "create") {
    sfx::CreateOptions options = sfx::parse_create_options(args);
    return options.help ? sfx::print_command_help(sfx::kCreateHelp) : sfx::run_create(options);
  }
  if (command == "extract") {
    sfx::ExtractOptions options = sfx::parse_extract_options(args);
    return options.help ? sfx::print_command_help(sfx::kExtractHelp) : sfx::run_extract(options);
  }
  if (command == "list") {
    sfx::ListOptions options = sfx::parse_list_options(args);
    return options.help ? sfx::print_command_help(sfx::kListHelp) : sfx::run_list(options);
  }
  if (command == "test") {
    sfx::TestOptions options = sfx::parse_test_options(args);
    return options.help ? sfx::print_command_help(sfx::kTestHelp) : sfx::run_test(options);
  }
  // Thrown rather than printed, so that it takes the same way through main as a bad option.
  throw sfx::UsageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Must come before args[0] is read, which needs at least one word.
  if (args.empty()) return usage_error("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    print_overview();
    return 0;
  }
  if (command == "--version") {
    std::printf("sfxpack %s\n", kVersion);
    return 0;
  }
  // UsageError is a std::runtime_error, so its handler has to stand before the one for
  // std::exception; otherwise a bad command line would end with status 1 and no hint to --help.
  try {
    return run_command(command, std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const sfx::UsageError& e) {
    return usage_error(e.what());
  } catch (const sfx::PackError& e) {
    sfx::print_run_error(e);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sfxpack: %s\n", sfx::printable(e.what()).c_str());
    return 1;
  }
}
