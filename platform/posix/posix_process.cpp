// What the POSIX platform tells the core about the process: the DOS version, the command tail
// and an environment block that names the program's own file.
#include "platform/dos_services.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/posix_platform.h"

namespace {

// The tail text as dos_command_tail hands it over, the CR included; an empty tail is the CR.
uint8_t command_tail_text[kCommandTailTextBytes] = {'\r'};
uint16_t command_tail_length = 1;

// /proc/self/exe names the running file however it was started, and the path mapping passes it
// through unchanged (it has no drive prefix, no backslash and exists as written). The host stub
// reads no other file as its archive: the block always names this path, so the core never
// falls back to builtin_name in the current folder, which would extract whatever file of that
// name stands there. When the path cannot be opened (an execute-only file run by another user,
// /proc not mounted), the run ends as for any archive that cannot be read.
constexpr char kOwnPath[] = "/proc/self/exe";

// One string, as DOS always has at least COMSPEC; then the empty string, the count word 1 and
// the program path.
constexpr uint16_t kCountWordAt = 24;
const uint8_t environment_block[] = "COMSPEC=C:\\COMMAND.COM\0\0\1\0/proc/self/exe";
static_assert(sizeof "COMSPEC=C:\\COMMAND.COM" + 1 == kCountWordAt,
              "the count word follows the NUL of the last string and the empty string");
static_assert(sizeof environment_block == kCountWordAt + 2 + sizeof kOwnPath,
              "the program path and its NUL follow the count word");

}  // namespace

TailVerdict set_command_tail(int arg_count, const char* const* args) {
  uint16_t length = 0;
  uint8_t text[kCommandTailTextBytes];
  for (int i = 0; i < arg_count; ++i) {
    if (i > 0) {
      if (length == kCommandTailTextBytes - 1) return kTailTooLong;
      text[length++] = ' ';
    }
    for (const char* byte = args[i]; *byte != 0; ++byte) {
      if (*byte == '\r') return kTailHoldsCarriageReturn;
      if (length == kCommandTailTextBytes - 1) return kTailTooLong;
      text[length++] = *byte == '/' ? '\\' : static_cast<uint8_t>(*byte);
    }
  }
  text[length++] = '\r';
  for (uint16_t i = 0; i < length; ++i) command_tail_text[i] = text[i];
  command_tail_length = length;
  forget_path_caches();  // they chose the destination's levels by the typed bytes of the old tail
  return kTailSet;
}

void dos_command_tail(uint8_t* dest) {
  for (uint16_t i = 0; i < command_tail_length; ++i) dest[i] = command_tail_text[i];
}

uint8_t dos_get_version() {
  return 5;
}

EnvironmentView dos_environment() {
  return EnvironmentView{environment_block, static_cast<uint16_t>(sizeof environment_block)};
}
