// Runs a real binary of the project in a child process, under the host conditions a test sets
// (a file size limit, another user, a console nobody reads, a kernel without openat2), and
// collects what it did.
#ifndef SELFEXTRACT_TESTS_SUPPORT_CHILD_PROCESS_H_
#define SELFEXTRACT_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ChildRun {
  std::string out;         // standard output, byte for byte
  std::string err;         // standard error
  int exit_status = -1;    // -1 when the child did not exit normally (a signal, the timeout)
  double cpu_seconds = 0;  // user and system time of the child
};

struct ChildSetup {
  std::string directory;  // working directory of the child: a folder below the scratch root
  std::optional<uint64_t> file_size_limit;      // RLIMIT_FSIZE in bytes; SIGXFSZ left at default
  std::optional<uid_t> user;                    // run as this user (and its group) instead of root
  std::optional<uint64_t> address_space_limit;  // RLIMIT_AS in bytes
  std::optional<unsigned> cpus;                 // runs on this many of the test's cores
  unsigned timeout_seconds = 60;
  bool console_reader_gone = false;  // standard output is a pipe nobody reads any more
  bool leak_checks = true;  // off for children under strace, where LeakSanitizer cannot work
  // openat2 fails with ENOSYS in the child and everything it starts, as on a kernel that lacks
  // it; the stub then resolves the levels below its destination one at a time.
  bool without_openat2 = false;
};

// Runs program with args (argv[0] is program, looked up on PATH when it has no '/'); standard
// input is /dev/null and SIGPIPE and SIGXFSZ have their default actions, as a shell starts a
// program. A working directory that does not lie below the scratch root (scratch_root.h) is
// refused: nothing runs, exit_status is -1 and err says why.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildSetup& setup = {});

#endif  // SELFEXTRACT_TESTS_SUPPORT_CHILD_PROCESS_H_
