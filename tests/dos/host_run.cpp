// The host runner: fork, exec, standard output into a file, and the deadline.
#include "tests/dos/host_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Forks a child that becomes the program while the parent waits in wait_within and then gathers
// the results. Standard output goes to a file beside the working directory, not inside it, so a
// snapshot of that directory does not contain it. The outcome starts as an empty console with
// status -1 and stays so when fork fails or the deadline passes; after a fatal signal the status
// stays -1 but the console is still read.
HostOutcome run_host(const fs::path& program, const fs::path& directory, const std::string& tail,
                     int timeout_seconds) {
  std::vector<std::string> words;
  std::istringstream split(tail);
  for (std::string word; std::getline(split, word, ' ');) {
    if (!word.empty()) words.push_back(word);
  }
  const fs::path console_file = directory.parent_path() / (directory.filename().string() + ".out");
  const pid_t child = fork();
  if (child == 0) {
    // argv points into name and words, so neither may change before execv.
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(directory.c_str()) != 0) {
      // _exit skips the stdio buffers copied from the parent, whose pending output could otherwise
      // appear twice.
      _exit(127);
    }
    execv(name.c_str(), argv.data());
    _exit(127);
  }
  HostOutcome outcome{"", -1};
  if (child < 0) return outcome;
  const std::optional<int> status = wait_within(child, timeout_seconds);
  if (!status) return outcome;
  if (WIFEXITED(*status)) outcome.exit_status = WEXITSTATUS(*status);
  std::ifstream in(console_file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  outcome.console = bytes.str();
  fs::remove(console_file);
  return outcome;
}

std::optional<int> wait_within(pid_t child, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Reaps the killed child so that no zombie stays behind.
      waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  size_t count;
  while (pipe && (count = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
    output.append(buffer, count);
  return output;
}
