// Child processes for the tests that run real binaries: limits and user set between fork and
// exec, both output streams drained together so that neither pipe can fill and stall the child.
#include "tests/support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#include "tests/support/scratch_root.h"

namespace {

// A seccomp filter that answers openat2 with ENOSYS and lets every other call through. No
// privilege is needed once the process may gain none by exec, which the filter requires anyway.
bool refuse_openat2() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),  // another ABI: allowed
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildSetup& setup) {
  if (!lies_in_scratch_root(setup.directory)) {
    return {"",
            "refused to run " + program + ": the working directory '" + setup.directory +
                "' does not lie below the scratch root",
            -1};
  }
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {"", "pipe failed", -1};
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Closed before the fork, so that once the child has closed its copy no reader is left at all.
  if (setup.console_reader_gone) close(out_pipe[0]);
  pid_t child = fork();
  if (child == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    if (!setup.console_reader_gone) close(out_pipe[0]);
    close(err_pipe[0]);
    if (!setup.leak_checks) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (chdir(setup.directory.c_str()) != 0) _exit(126);
    // Whatever the test process does with them: a binary that needs either ignored must ignore
    // it itself.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (setup.file_size_limit) {
      rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (setup.address_space_limit) {
      rlimit limit{*setup.address_space_limit, *setup.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (setup.cpus) {
      cpu_set_t all, chosen;
      CPU_ZERO(&chosen);
      if (sched_getaffinity(0, sizeof all, &all) != 0) _exit(126);
      unsigned taken = 0;
      for (int cpu = 0; cpu < CPU_SETSIZE && taken < *setup.cpus; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, &chosen);
        ++taken;
      }
      if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) _exit(126);
    }
    if (setup.user) {
      if (setgroups(0, nullptr) != 0 || setgid(*setup.user) != 0 || setuid(*setup.user) != 0) {
        _exit(126);
      }
    }
    if (setup.without_openat2 && !refuse_openat2()) _exit(126);
    alarm(setup.timeout_seconds);  // survives exec: a hung child is killed
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  ChildRun run;
  pollfd streams[2] = {{setup.console_reader_gone ? -1 : out_pipe[0], POLLIN, 0},
                       {err_pipe[0], POLLIN, 0}};
  std::string* targets[2] = {&run.out, &run.err};
  int open_streams = setup.console_reader_gone ? 1 : 2;
  while (open_streams > 0) {
    if (poll(streams, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char piece[4096];
      ssize_t got = read(streams[i].fd, piece, sizeof piece);
      if (got > 0) {
        targets[i]->append(piece, static_cast<size_t>(got));
      } else {
        close(streams[i].fd);
        streams[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}
