// Runs a real binary of the project in a child process and collects what it did.
#ifndef SELFEXTRACT_TESTS_E2E_RUN_BINARY_H_
#define SELFEXTRACT_TESTS_E2E_RUN_BINARY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RunOutcome {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int exit_status;  // -1 when the process did not exit normally (killed, timed out)
};

struct RunOptions {
  std::string directory;                    // the child's working directory
  std::optional<uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  unsigned timeout_seconds = 60;
  bool console_reader_gone = false;  // standard output is a pipe nobody reads any more
};

// Runs program with args (the program name is added as argv[0]); standard input is /dev/null.
RunOutcome run_binary(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options);

#endif  // SELFEXTRACT_TESTS_E2E_RUN_BINARY_H_
