// What the user of `sfxpack extract` chooses beyond the stub's patterns: what happens to a file
// that already exists, what is left out, and how much is said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_files.h"
#include "run_program.h"
#include "tests/support/archive_builder.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::files_below;
using testing::Ran;
using testing::run_program;
using testing::ScratchFolder;
using testing::slurp;
using testing::write_file;
using Files = std::map<std::string, std::string>;

// The forked children change folder before execl, so a relative path here would be looked up below
// the scratch folder.
const std::string kSfxpack = SFXPACK_PATH;
const Bytes kForeignStub = {'M', 'Z', 's', 't', 'u', 'b'};

// GoogleTest builds a new fixture for each test, so each starts with its own scratch folder, a
// fresh SETUP.EXE and no out folder.
class ExtractChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file's content is its own name without the folder, so SUB\C.TXT holds "C.TXT". A test can
    // thus tell an extracted file from one that was there before.
    auto entry = [](const std::string& name) { return BuiltEntry{name, stored_block(name)}; };
    write_executable(
        (scratch_.path() / "SETUP.EXE").string(),
        build_archive(kForeignStub, {{"", {entry("A.TXT"), entry("B.TXT"), entry("Y.TMP")}},
                                     {"SUB\\", {entry("C.TXT"), entry("X.TMP")}},
                                     {"SUB\\DEEP\\", {}},
                                     {"EMPTY\\", {}}})
            .file);
  }
  // Runs in the scratch folder, which lets the tests name the archive and the destination by
  // relative paths.
  Ran extract(std::vector<std::string> args) {
    args.insert(args.begin(), "extract");
    return run_program(kSfxpack, args, scratch_.path());
  }
  fs::path out() const { return scratch_.path() / "out"; }

  ScratchFolder scratch_;
};

// Both the stub and extract replaced a locally edited file without a word; never keeps it.
TEST_F(ExtractChoices, NeverOverwriteKeepsWhatExistsAndVerboseTellsEachFile) {
  // These contents differ from the archive's, so a replaced file would show.
  write_file(out() / "A.TXT", std::string("edited"));
  write_file(out() / "SUB/C.TXT", std::string("edited too"));
  Ran ran = extract({"--overwrite=never", "-v", "SETUP.EXE", "out", "-r", "*.TXT"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(files_below(out()),
            (Files{{"A.TXT", "edited"}, {"B.TXT", "B.TXT"}, {"SUB/C.TXT", "edited too"}}));
  // Only B.TXT is new, and its 5 bytes are all that the checksum line counts. SUB already exists
  // because of the edited C.TXT, which leaves SUB/DEEP and EMPTY as the 2 folders made.
  EXPECT_EQ(ran.out,
            "out/A.TXT: exists, kept\nout/B.TXT\nout/SUB/C.TXT: exists, kept\n"
            "SETUP.EXE: 1 file written, 2 existing files kept, 2 folders made below out\n"
            "SETUP.EXE: 1 stored file (5 bytes) carries no checksum and was not verified\n");

  // A.TXT still holds "edited" from the setup above, so this run without --overwrite shows that
  // replacing is the default.
  Ran always = extract({"-q", "SETUP.EXE", "out", "A.TXT"});
  EXPECT_EQ(always.status, 0) << always.err;
  EXPECT_EQ(always.out + always.err, "") << "-q says nothing when all is well";
  EXPECT_EQ(slurp(out() / "A.TXT"), "A.TXT") << "replaced, as the stub does";

  // -q silences reports, not errors: the reason still reaches stderr.
  Ran failed = extract({"-q", "SETUP.EXE", "out", "NONE.TXT"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("the pattern NONE.TXT chooses nothing"), std::string::npos);

  // Contradictory options give status 2, apart from the 1 of an extraction that failed.
  Ran both = extract({"-q", "-v", "SETUP.EXE", "out"});
  EXPECT_EQ(both.status, 2) << both.err;
}

TEST_F(ExtractChoices, ExcludeLeavesOutWhatItsPatternWouldChoose) {
  struct Case {
    std::vector<std::string> options;
    Files files;
    std::vector<std::string> folders;  // made below the destination
  };
  const Case cases[] = {
      // Without -r a pattern without a folder part reaches the root only, as for the stub.
      {{"--exclude", "*.TMP"},
       {{"A.TXT", "A.TXT"}, {"B.TXT", "B.TXT"}, {"SUB/C.TXT", "C.TXT"}, {"SUB/X.TMP", "X.TMP"}},
       {"SUB", "SUB/DEEP", "EMPTY"}},
      {{"-r", "--exclude=*.TMP", "--exclude", "B.TXT"},
       {{"A.TXT", "A.TXT"}, {"SUB/C.TXT", "C.TXT"}},
       {"SUB", "SUB/DEEP", "EMPTY"}},  // folders stay: the pattern has no folder part
      {{"-r", "--exclude", "sub/*.*"},
       {{"A.TXT", "A.TXT"}, {"B.TXT", "B.TXT"}, {"Y.TMP", "Y.TMP"}},
       {"EMPTY"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    // Each case gets its own destination, since files left by an earlier one would turn up in
    // files_below.
    const std::string dest = "case" + std::to_string(round++);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"SETUP.EXE", dest});
    Ran ran = extract(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    // Every exclude pattern in the table hits something, so no warning is due, unlike in the idle
    // run below.
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(files_below(scratch_.path() / dest), c.files);
    std::vector<std::string> folders;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(scratch_.path() / dest))
      if (entry.is_directory())
        folders.push_back(entry.path().lexically_relative(scratch_.path() / dest).string());
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(folders.begin(), folders.end());
    std::vector<std::string> expected = c.folders;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folders, expected);
  }
  // A pattern that matches nothing is worth a warning but does not fail the run.
  Ran idle = extract({"--exclude", "*.BAK", "SETUP.EXE", "idle"});
  EXPECT_EQ(idle.status, 0) << idle.err;
  EXPECT_NE(idle.err.find("warning: --exclude *.BAK leaves out nothing"), std::string::npos)
      << idle.err;
}

// Answers typed on the terminal; stdin is /dev/null and stderr a file, as in a script that
// still has a user at its terminal.
TEST_F(ExtractChoices, AskTakesItsAnswersFromTheTerminal) {
  // One existing file for each way an answer can act: A.TXT is refused, B.TXT gets "all", and
  // Y.TMP must then be replaced without a question.
  for (const char* name : {"A.TXT", "B.TXT", "Y.TMP"}) write_file(out() / name, "mine");
  int terminal = -1;
  // The child gets the new terminal as its controlling terminal; the parent types and reads at the
  // other end through this descriptor.
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(scratch_.path().c_str()) != 0) _exit(127);
    // With no descriptor left on the terminal, the parent's read could fail before the first
    // question is asked.
    dup2(STDIN_FILENO, 3);  // the terminal stays open, though none of 0, 1, 2 is on it
    int null = open("/dev/null", O_RDWR);
    int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execl(kSfxpack.c_str(), kSfxpack.c_str(), "extract", "--overwrite=ask", "SETUP.EXE", "out",
          nullptr);
    // Reached only if execl fails. _exit keeps the child from running the test program's own
    // cleanup, and 127 shows up in the status check.
    _exit(127);
  }
  std::string seen;
  // Searches everything received so far, because a question may arrive split over several reads or
  // together with earlier text. Returns false once the terminal closes or fails; until then it
  // blocks.
  auto wait_for = [&](const std::string& text) {
    char buffer[256];
    while (seen.find(text) == std::string::npos) {
      ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  // "maybe" is no valid answer and must bring the hint, after which "n" still applies to A.TXT.
  // The newlines matter: a terminal in its default mode hands over input by whole lines.
  const std::pair<const char*, const char*> steps[] = {
      {"out/A.TXT exists; replace it?", "maybe\n"},
      {"please answer y, n, all or none", "n\n"},
      {"out/B.TXT exists; replace it?", "all\n"},
  };
  for (const auto& [question, answer] : steps) {
    ASSERT_TRUE(wait_for(question)) << seen << slurp(scratch_.path() / "err.txt");
    ASSERT_EQ(write(terminal, answer, strlen(answer)), static_cast<ssize_t>(strlen(answer)));
  }
  char rest[256];
  // Reads on until the child's side closes, which Linux reports as an error rather than an end of
  // file. Doing this before waitpid keeps the child from blocking on a full terminal buffer and
  // completes the text for the last check.
  for (ssize_t n; (n = read(terminal, rest, sizeof rest)) > 0;) seen.append(rest, n);
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(scratch_.path() / "err.txt");
  EXPECT_EQ(files_below(out()), (Files{{"A.TXT", "mine"},
                                       {"B.TXT", "B.TXT"},
                                       {"Y.TMP", "Y.TMP"},
                                       {"SUB/C.TXT", "C.TXT"},
                                       {"SUB/X.TMP", "X.TMP"}}));
  EXPECT_EQ(seen.find("Y.TMP exists"), std::string::npos) << "all answers the rest: " << seen;
}

// No terminal, nobody to ask: refused before anything is made.
TEST_F(ExtractChoices, AskWithoutATerminalIsRefused) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // setsid works here because a freshly forked child does not lead a process group.
    setsid();  // no controlling terminal, even when the suite runs on one
    if (chdir(scratch_.path().c_str()) != 0) _exit(127);
    int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    execl(kSfxpack.c_str(), kSfxpack.c_str(), "extract", "--overwrite=ask", "SETUP.EXE", "out",
          nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Status 1 is the program's own refusal; a failed chdir or execl would give 127.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(slurp(scratch_.path() / "err.txt").find("--overwrite=ask needs a terminal"),
            std::string::npos)
      << slurp(scratch_.path() / "err.txt");
  // SetUp does not create out, so its absence shows that not even the destination folder was made.
  EXPECT_FALSE(fs::exists(out()));
}

}  // namespace
}  // namespace sfx
