// The process through INT 21h and the PSP: version, command tail, console byte, termination.
#include "platform/dos_services.h"

uint8_t dos_get_version() {
  uint16_t version;
  asm volatile("int $0x21" : "=a"(version) : "a"(uint16_t{0x3000}) : "bx", "cx", "cc");
  return static_cast<uint8_t>(version);
}

// The PSP holds a length byte at 80h and the text from 81h on. The length byte is not used: the
// text is taken up to its CR, and a 127th byte that is not a CR is replaced by one, so the caller
// always finds the CR it relies on.
void dos_command_tail(uint8_t* dest) {
  const uint8_t* text = reinterpret_cast<const uint8_t*>(0x81);
  for (uint16_t i = 0; i < 127; ++i) {
    const uint8_t byte = i == 126 ? 0x0D : text[i];
    dest[i] = byte;
    if (byte == 0x0D) return;
  }
}

// Function 02h writes at once, so there is nothing to flush. It returns the byte in AL.
void dos_put_byte(uint8_t byte) {
  uint16_t function = 0x0200;
  asm volatile("int $0x21" : "+a"(function) : "d"(byte) : "cc", "memory");
}

void dos_console_flush() {}

void dos_terminate(uint8_t code) {
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)));
  __builtin_unreachable();
}
