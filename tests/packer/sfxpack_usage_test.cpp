// sfxpack's command line as a whole: each command's --help, and which faults are usage errors
// (status 2 and the hint to --help) and which are refusals of the run (status 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_files.h"
#include "run_program.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::marker_stub;
using testing::Ran;
using testing::run_program;
using testing::ScratchFolder;
using testing::write_file;

const std::string kSfxpack = SFXPACK_PATH;
const char kHint[] = "(sfxpack --help shows the usage)";

// --help wherever it stands among a command's options, before any other check of the command
// line; list and test once took it for the FILE.
TEST(SfxpackUsage, EachCommandHelpShowsThatCommandOnly) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;   // how stdout begins
    const char* option;  // a piece of the command's own options
  };
  const Case cases[] = {
      {{"create", "--help"}, "usage: sfxpack create -o OUTPUT", "--name-map FILE"},
      {{"create", "-o", "OUT.EXE", "-h"}, "usage: sfxpack create -o OUTPUT", "--links=RULE"},
      {{"extract", "--help", "--bogus"}, "usage: sfxpack extract [-r]", "--keep-damaged"},
      {{"list", "--help"}, "usage: sfxpack list [--json] [--name-map MAP] FILE...\n", "--json"},
      {{"test", "-q", "--help"},
       "usage: sfxpack test [-q] [--name-map MAP] FILE...\n",
       "nothing unless a fault"},
  };
  const char* commands[] = {"create", "extract", "list", "test"};
  for (const Case& c : cases) {
    ScratchFolder scratch;
    Ran ran = run_program(kSfxpack, c.args, scratch.path());
    std::string shown = c.args[0] + " " + c.args[1];
    EXPECT_EQ(ran.status, 0) << shown;
    EXPECT_EQ(ran.err, "") << shown;
    EXPECT_EQ(ran.out.rfind(c.usage, 0), 0u) << shown << ":\n" << ran.out;
    EXPECT_NE(ran.out.find(c.option), std::string::npos) << shown;
    for (const char* other : commands) {
      if (other != c.args[0]) {
        EXPECT_EQ(ran.out.find(std::string("sfxpack ") + other), std::string::npos) << shown;
      }
    }
    EXPECT_TRUE(fs::is_empty(scratch.path())) << shown;
  }
}

// Whether a fault is one of usage is the parser's to say, never the wording of a message: a
// refusal that says "needs" or names a file "needs" stays a refusal.
TEST(SfxpackUsage, UsageErrorsAndRefusalsKeepTheirStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // a piece of stderr
  };
  const Case cases[] = {
      {{"create", "-o", "OUT.EXE", "--level", "x", "in"}, 2, "--level takes 0 to 9, not 'x'"},
      {{"create", "-o", "OUT.EXE", "--name-map"}, 2, "--name-map needs a value"},
      {{"create", "in"}, 2, "create needs -o OUTPUT"},
      {{"create", "-o", "OUT.EXE", "--bogus", "in"}, 2, "unknown option --bogus"},
      {{"extract", "--bogus", "OUT.EXE"}, 2, "unknown option --bogus"},
      {{"extract"}, 2, "extract needs a FILE"},
      {{"list", "--json"}, 2, "list needs a FILE"},
      {{"test", "-q"}, 2, "test needs a FILE"},
      {{"pack"}, 2, "unknown command pack"},
      {{"create", "-o", "-", "--volume-size", "1.44M", "in"},
       2,
       "volumes need a named OUTPUT, not -o -"},
      {{"create", "-o", "OUT.EXE", "--volume-size=1.5M", "in"}, 2, "not '1.5M'"},
      {{"create", "-o", "OUT.EXE", "--volume-size", "4G", "in"}, 2, "stays below 4 GiB"},
      {{"create", "-o", "OUT.EXE", "--exclude=", "in"}, 2, "--exclude needs a pattern"},
      {{"create", "-o", "OUT.EXE", "-q", "-v", "in"}, 2, "-q and -v cannot go together"},
      {{"create", "-o", "OUT.EXE", "--volume-size", "40", "in"},
       1,
       "a volume of 40 bytes cannot hold the 29-byte stub and a file (59 bytes at the least)"},
      {{"create", "-o", "OUT.EXE", "--name-map", "OUT.EXE", "in"},
       1,
       "OUT.EXE: is the output itself; the name map needs a file of its own"},
      {{"create", "-o", "OUT.EXE", "needs"}, 1, "needs: no such file or folder"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    write_file(scratch.path() / "stub", marker_stub(""));
    write_file(scratch.path() / "in" / "A.TXT", "a");
    std::vector<std::string> args = c.args;
    if (args[0] == "create") args.insert(args.begin() + 1, {"--stub", "stub"});
    Ran ran = run_program(kSfxpack, args, scratch.path());
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(ran.status, c.status) << shown << ": " << ran.err;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << shown << ": " << ran.err;
    EXPECT_EQ(ran.err.find(kHint) != std::string::npos, c.status == 2) << shown << ": " << ran.err;
    EXPECT_EQ(ran.out, "") << shown;
    EXPECT_FALSE(fs::exists(scratch.path() / "OUT.EXE")) << shown;
  }
}

}  // namespace
}  // namespace sfx
