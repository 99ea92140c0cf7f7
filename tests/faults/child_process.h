// Runs the real stub in a child process under a fault of the host: a file size limit, another
// user's rights, or a system call made to fail through strace's fault injection.
#ifndef SELFEXTRACT_TESTS_FAULTS_CHILD_PROCESS_H_
#define SELFEXTRACT_TESTS_FAULTS_CHILD_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ChildRun {
  std::string out;       // standard output, byte for byte
  std::string err;       // standard error
  int exit_status = -1;  // -1 when the child did not exit normally (a signal, the timeout)
};

struct ChildSetup {
  std::string directory;                    // working directory of the child
  std::optional<uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  std::optional<uid_t> user;                // run as this user (and its group) instead of root
  unsigned timeout_seconds = 60;
};

// Runs program with args (argv[0] is program); standard input is /dev/null. Leak checking is
// off in the child, since LeakSanitizer cannot work under strace's ptrace.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildSetup& setup);

#endif  // SELFEXTRACT_TESTS_FAULTS_CHILD_PROCESS_H_
