// Runs a program for the command-line tests: arguments, working folder, captured output.
#ifndef SELFEXTRACT_TESTS_PACKER_RUN_PROGRAM_H_
#define SELFEXTRACT_TESTS_PACKER_RUN_PROGRAM_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_root.h"

namespace sfx::testing {

// Filled by run_program once the child has ended; a failed chdir or execv shows up here as status
// 127.
struct Ran {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// Binary mode keeps every byte as stored; a file that can't be opened yields an empty string, not
// an error.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs program in folder, which must lie below the scratch root: elsewhere nothing runs, and
// status is -1 with err saying why.
inline Ran run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& folder) {
  if (!lies_in_scratch_root(folder)) {
    return {-1, "",
            "refused to run " + program + ": '" + folder.string() +
                "' does not lie below the scratch root"};
  }
  std::filesystem::path out_file = folder / ".run-stdout", err_file = folder / ".run-stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int none = open("/dev/null", O_RDONLY);
    dup2(none, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  Ran ran;
  ran.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  ran.out = slurp(out_file);
  ran.err = slurp(err_file);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return ran;
}

// tests/support's scratch folder, under the name the packer's tests know it by.
using ::ScratchFolder;

}  // namespace sfx::testing

#endif  // SELFEXTRACT_TESTS_PACKER_RUN_PROGRAM_H_
