// The entry point of the POSIX stub: the arguments become the DOS command tail, then the core
// runs and ends the process itself.
#include <string.h>
#include <unistd.h>

#include "driver/run_state.h"
#include "platform/dos_services.h"
#include "platform/posix/posix_platform.h"

namespace {

void say(const char* text) {
  if (write(STDERR_FILENO, text, strlen(text)) < 0) return;  // nowhere left to report to
}

}  // namespace

int main(int argc, char** argv) {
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
