// Files through INT 21h: open, create, close, seek, the region transfers and make-directory.
//
// DOS reports failure in the carry flag, read here through the asm flag output. Paths are near
// (DS:DX). A transfer into or out of a far region loads DS with the region's segment for the call
// alone; the segment comes from a register, since no memory operand is reachable once DS moved.
#include "platform/dos/dos_segments.h"
#include "platform/dos_services.h"

namespace {

HandleResult open_path(uint16_t function, const uint8_t* path) {
  uint16_t handle;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(handle), "=@ccc"(failed)
               : "a"(function), "c"(uint16_t{0}), "d"(path)
               : "memory");
  return {handle, failed};
}

// Function 3Fh (read) or 40h (write) on count bytes at segment:offset.
CountResult transfer(uint16_t function, uint16_t segment, FileHandle handle, uint16_t offset,
                     uint16_t count) {
  uint16_t moved;
  bool failed;
  asm volatile(
      "push %%ds\n\t"
      "mov %w[segment], %%ds\n\t"
      "int $0x21\n\t"
      "pop %%ds"
      : "=a"(moved), "=@ccc"(failed)
      : "a"(function), "b"(handle), "c"(count), "d"(offset), [segment] "r"(segment)
      : "memory");
  return {moved, failed};
}

uint16_t window_segment() {
  uint16_t segment;
  asm("mov %%gs, %0" : "=r"(segment));
  return segment;
}

}  // namespace

HandleResult dos_open_read(const uint8_t* path) {
  return open_path(0x3D00, path);
}

// Attribute 0 (CX): a normal file.
HandleResult dos_create(const uint8_t* path) {
  return open_path(0x3C00, path);
}

// AX returns an error code on failure, which no caller looks at.
void dos_close(FileHandle handle) {
  uint16_t function = 0x3E00;
  asm volatile("int $0x21" : "+a"(function) : "b"(handle) : "cc", "memory");
}

void dos_seek(FileHandle handle, SeekOrigin origin, int32_t offset) {
  const uint32_t position = static_cast<uint32_t>(offset);
  uint16_t function = 0x4200 | origin;
  uint16_t low = static_cast<uint16_t>(position);
  asm volatile("int $0x21"
               : "+a"(function), "+d"(low)
               : "b"(handle), "c"(static_cast<uint16_t>(position >> 16))
               : "cc", "memory");
}

CountResult dos_read_directory(FileHandle handle, uint16_t offset, uint16_t count) {
  return transfer(0x3F00, dos_directory_segment(), handle, offset, count);
}

CountResult dos_read_window(FileHandle handle, uint16_t offset, uint16_t count) {
  return transfer(0x3F00, window_segment(), handle, offset, count);
}

CountResult dos_write_window(FileHandle handle, uint16_t count) {
  return transfer(0x4000, window_segment(), handle, 0, count);
}

CountResult dos_write_output(FileHandle handle, uint16_t count) {
  return transfer(0x4000, dos_output_segment(), handle, 0, count);
}

void dos_make_directory(const uint8_t* path) {
  uint16_t function = 0x3900;
  asm volatile("int $0x21" : "+a"(function) : "d"(path) : "cc", "memory");
}
