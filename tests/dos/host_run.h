// Runs a host self-extracting file in a working directory and collects its console and status;
// the output of a shell command; and the wait, under a deadline, for a child process the tests
// started (the emulator too).
#ifndef SELFEXTRACT_TESTS_DOS_HOST_RUN_H_
#define SELFEXTRACT_TESTS_DOS_HOST_RUN_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

struct HostOutcome {
  std::string console;  // standard output, byte for byte
  int exit_status;      // 0 to 255; -1 when the program was killed or did not finish in time
};

// Runs program in directory with the words of tail (split at blanks) as its arguments, standard
// input from /dev/null; the program is killed after timeout_seconds.
HostOutcome run_host(const std::filesystem::path& program, const std::filesystem::path& directory,
                     const std::string& tail, int timeout_seconds);

// The standard output of a shell command, as far as it could be read ("" when it could not start).
std::string command_output(const std::string& command);

// Waits for child; kills it once timeout_seconds have passed. Gives its wait status, or nothing
// when it had to be killed.
std::optional<int> wait_within(pid_t child, int timeout_seconds);

#endif  // SELFEXTRACT_TESTS_DOS_HOST_RUN_H_
