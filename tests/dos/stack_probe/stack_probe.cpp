// Measures how deep the stub's stack goes, for a test build of the stub linked with
// --wrap=_Z8run_stubv --wrap=_Z13dos_terminateh.
//
// Before the run, every free byte of the near area below the stack is set to a known value; at
// termination the lowest byte that changed shows the deepest the stack went. The two numbers,
// depth and room (stack top minus the end of .bss), are appended to C:\STACK.LOG as one line.
#include "platform/dos_services.h"

extern uint8_t __bss_end[];
extern uint8_t __stack_top[];

// The wrappers and the wrapped stand where the platform calls, in the platform's convention.
extern "C" SELFEXTRACT_PLATFORM_CALL void __real__Z8run_stubv();
extern "C" SELFEXTRACT_PLATFORM_CALL void __real__Z13dos_terminateh(uint8_t code);

namespace {

constexpr uint8_t kUntouched = 0xA5;

uint16_t stack_pointer() {
  uint16_t pointer;
  asm volatile("mov %%sp, %0" : "=r"(pointer));
  return pointer;
}

// DOS call with AX = function, BX = handle, CX = count, DX = near pointer or offset; gives AX and
// whether the carry flag reported failure.
struct CallResult {
  uint16_t ax;
  bool failed;
};
CallResult dos_call(uint16_t function, uint16_t handle, uint16_t count, uintptr_t dx) {
  bool failed;
  asm volatile("int $0x21"
               : "+a"(function), "+d"(dx), "=@ccc"(failed)
               : "b"(handle), "c"(count)
               : "memory");
  return {function, failed};
}

void append_line(const uint8_t* text, uint16_t length) {
  static const char kLog[] = "C:\\STACK.LOG";
  const uintptr_t log = reinterpret_cast<uintptr_t>(kLog);
  CallResult opened = dos_call(0x3D02, 0, 0, log);  // read and write
  if (opened.failed) opened = dos_call(0x3C00, 0, 0, log);
  const uint16_t handle = opened.ax;
  dos_call(0x4202, handle, 0, 0);  // to the end
  dos_call(0x4000, handle, length, reinterpret_cast<uintptr_t>(text));
  dos_call(0x3E00, handle, 0, 0);
}

uint16_t put_number(uint8_t* text, uint16_t at, uint16_t value) {
  uint8_t digits[5];
  uint16_t count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count != 0) text[at++] = digits[--count];
  return at;
}

}  // namespace

extern "C" SELFEXTRACT_PLATFORM_CALL void __wrap__Z8run_stubv() {
  // Leaves 64 bytes below this frame alone: the painting loop's own calls stay above them.
  const uint16_t paint_end = static_cast<uint16_t>(stack_pointer() - 64);
  for (uint16_t at = reinterpret_cast<uintptr_t>(__bss_end); at < paint_end; ++at) {
    reinterpret_cast<uint8_t*>(at)[0] = kUntouched;
  }
  __real__Z8run_stubv();
}

extern "C" SELFEXTRACT_PLATFORM_CALL void __wrap__Z13dos_terminateh(uint8_t code) {
  uint16_t lowest = reinterpret_cast<uintptr_t>(__bss_end);
  while (reinterpret_cast<uint8_t*>(lowest)[0] == kUntouched) ++lowest;
  const uint16_t top = reinterpret_cast<uintptr_t>(__stack_top);
  uint8_t line[16];
  uint16_t length = put_number(line, 0, static_cast<uint16_t>(top - lowest));
  line[length++] = ' ';
  length =
      put_number(line, length, static_cast<uint16_t>(top - reinterpret_cast<uintptr_t>(__bss_end)));
  line[length++] = '\r';
  line[length++] = '\n';
  append_line(line, length);
  __real__Z13dos_terminateh(code);
}
