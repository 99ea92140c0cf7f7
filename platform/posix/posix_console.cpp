// Console output and process end for the POSIX platform.
//
// Console bytes are gathered in a buffer and written to standard output in large requests; the
// buffer is emptied whenever it fills, in dos_console_flush, and before the process ends, so no
// byte is ever lost or reordered.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/dos_services.h"
#include "platform/posix/posix_platform.h"

namespace {

uint8_t console_buffer[4096];
uint32_t console_used = 0;

}  // namespace

// A console that cannot be written to (closed, a broken pipe) loses the bytes: console output
// never fails the run.
void dos_console_flush() {
  uint32_t written = 0;
  while (written < console_used) {
    ssize_t put = write(STDOUT_FILENO, console_buffer + written, console_used - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<uint32_t>(put);
  }
  console_used = 0;
}

void dos_put_byte(uint8_t byte) {
  if (console_used == sizeof console_buffer) dos_console_flush();
  console_buffer[console_used++] = byte;
}

void dos_terminate(uint8_t code) {
  dos_console_flush();
  exit(code);
}
