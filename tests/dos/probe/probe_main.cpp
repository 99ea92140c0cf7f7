// A stand-in for the core that drives every DOS service once and reports on the console.
//
// Built with the DOS toolchain in place of driver/ and unpack/, it proves the platform layer on
// its own: the harness runs it under DOSBox and compares its console bytes, its exit status and
// the file it leaves with what these services must give. Its first word is its exit status.
#include "platform/dos_services.h"

// The fixed texts in front of the entry; only builtin_name's place matters here. Both have
// external linkage, so dos_stub.ld can check where builtin_name landed.
__attribute__((section(".fixed_texts"), used)) extern const uint8_t probe_filler[0x74] = "PROBE";
__attribute__((section(".fixed_texts"), used)) extern const uint8_t builtin_name[13] = "PROBE.EXE";

namespace {

void put_text(const char* text) {
  while (*text) dos_put_byte(static_cast<uint8_t>(*text++));
}

void put_flag(const char* label, bool value) {
  put_text(label);
  put_text(value ? "Y\r\n" : "N\r\n");
}

uint8_t window_pattern(uint16_t i) {
  return static_cast<uint8_t>(i * 7 + 3);
}
uint8_t output_pattern(uint16_t i) {
  return static_cast<uint8_t>(i ^ (i >> 8) ^ 0x5A);
}

uint8_t tail[128];

// Echoes the tail and gives the number its first word spells.
uint8_t report_tail() {
  dos_command_tail(tail);
  put_text("TAIL:");
  uint16_t i = 0;
  while (tail[i] != 0x0D) dos_put_byte(tail[i++]);
  put_text("|\r\n");
  i = 0;
  while (tail[i] == ' ') ++i;
  uint8_t number = 0;
  while (tail[i] >= '0' && tail[i] <= '9') number = number * 10 + (tail[i++] - '0');
  return number;
}

void report_environment() {
  put_text("VER:");
  dos_put_byte('0' + dos_get_version());
  put_text("\r\nPATH:");
  const EnvironmentView environment = dos_environment();
  uint16_t i = 0;
  while (i + 1 < environment.length &&
         !(environment.bytes[i] == 0 && environment.bytes[i + 1] == 0)) {
    ++i;
  }
  i += 2;
  if (i + 2 < environment.length && environment.bytes[i] == 1 && environment.bytes[i + 1] == 0) {
    for (i += 2; i < environment.length && environment.bytes[i] != 0; ++i) {
      dos_put_byte(environment.bytes[i]);
    }
  }
  put_text("\r\n");
}

// Writes SUB\BIG.BIN from both far regions, reads it back across the ends of the directory and
// window segments, and checks every byte.
void report_files() {
  dos_make_directory(reinterpret_cast<const uint8_t*>("SUB"));
  const HandleResult created = dos_create(reinterpret_cast<const uint8_t*>("SUB\\BIG.BIN"));
  put_flag("CREATE:", !created.failed);
  WindowBytes window = dos_input_window();
  for (uint16_t i = 0; i < 0xF000; ++i) window[i] = window_pattern(i);
  OutputBytes output = dos_output_buffer();
  uint16_t i = 0;
  do {
    output[i] = output_pattern(i);
  } while (++i != 0);
  const CountResult wrote_window = dos_write_window(created.handle, 0xF000);
  const CountResult wrote_output = dos_write_output(created.handle, 0xFFFF);
  const CountResult wrote_nothing = dos_write_output(created.handle, 0);
  put_flag("WRITE:", !wrote_window.failed && wrote_window.count == 0xF000 && !wrote_output.failed &&
                         wrote_output.count == 0xFFFF && !wrote_nothing.failed &&
                         wrote_nothing.count == 0);
  dos_close(created.handle);

  const HandleResult opened = dos_open_read(reinterpret_cast<const uint8_t*>("SUB\\BIG.BIN"));
  put_flag("OPEN:", !opened.failed);
  DirectoryBytes directory = dos_directory_buffer();
  dos_seek(opened.handle, kSeekFromEnd, -4);
  CountResult read = dos_read_directory(opened.handle, 0xFFFC, 4);
  bool same = !read.failed && read.count == 4;
  for (uint16_t k = 0; k < 4; ++k) same &= directory[0xFFFC + k] == output_pattern(0xFFFB + k);
  put_flag("TAIL4:", same);

  dos_seek(opened.handle, kSeekFromStart, 0xF000);
  read = dos_read_directory(opened.handle, 1, 0xFFFF);
  same = !read.failed && read.count == 0xFFFF;
  i = 0;
  do {
    same &= directory[static_cast<uint16_t>(i + 1)] == output_pattern(i);
  } while (++i != 0xFFFF);
  put_flag("DIRECTORY:", same);

  read = dos_read_directory(opened.handle, 0, 16);
  put_flag("END:", !read.failed && read.count == 0);

  dos_seek(opened.handle, kSeekFromStart, 0);
  read = dos_read_window(opened.handle, 0x1000, 0xF000);
  same = !read.failed && read.count == 0xF000;
  for (uint16_t k = 0; k < 0xF000; ++k)
    same &= window[static_cast<uint16_t>(0x1000 + k)] == window_pattern(k);
  put_flag("WINDOW:", same);
  dos_close(opened.handle);

  put_flag("MISSING:", dos_open_read(reinterpret_cast<const uint8_t*>("NOPE.BIN")).failed);
  put_flag("NODIR:", dos_create(reinterpret_cast<const uint8_t*>("NODIR\\X.BIN")).failed);
  const CountResult bad_handle = dos_read_window(0xFE, 0, 1);
  put_flag("BADHANDLE:", bad_handle.failed);
}

}  // namespace

void run_stub() {
  const uint8_t code = report_tail();
  report_environment();
  report_files();
  dos_console_flush();
  dos_terminate(code);
}
