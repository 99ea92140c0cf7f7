// The entry point of the POSIX stub: the arguments become the DOS command tail, then the core
// runs and ends the process itself.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "driver/run_state.h"
#include "platform/dos_services.h"
#include "platform/posix/posix_platform.h"

namespace {

void say(const char* text) {
  if (write(STDERR_FILENO, text, strlen(text)) < 0) return;  // nowhere left to report to
}

// DOS always gives a program its standard handles. A host parent may start us with some of them
// closed; the archive or an output file would then get that number, and console bytes meant for
// handle 1 could land in an extracted file. /dev/null takes every empty place first.
void hold_standard_handles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_handles();
  // Console output never fails the run: a console nobody reads any more (a closed pipe) loses
  // the text, as a write error would, instead of ending the process in the middle of a file.
  signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f) is a full disk to the stub: the write that crosses it moves
  // what fits, the next fails with EFBIG, and that entry shows Write while the run goes on.
  // Left at its default, SIGXFSZ would end the process in the middle of the file instead.
  signal(SIGXFSZ, SIG_IGN);
  TailVerdict verdict = set_command_tail(argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0));
  if (verdict != kTailSet) {
    say(argc > 0 ? argv[0] : "selfextract");
    say(verdict == kTailTooLong
            ? ": the arguments do not fit the 126 bytes of a DOS command line; nothing extracted\n"
            : ": an argument holds a carriage return, which ends a DOS command line; nothing "
              "extracted\n");
    return 0;
  }
  run_stub();
  dos_terminate(0);  // run_stub ends the process itself; this only keeps the console flushed
}
