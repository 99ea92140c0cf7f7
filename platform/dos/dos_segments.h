// Segment registers for the real-mode services: where each far region lies and how FS is moved.
//
// The stub runs in the tiny model, so CS is its PSP, and each far region lies a link-time number
// of paragraphs above it (dos_stub.ld). GS holds the input window from start-up on; FS is loaded
// by the region getters. Every asm here that changes a segment register clobbers memory, so the
// compiler neither keeps a far value across the change nor moves a far access over it.
#ifndef SELFEXTRACT_PLATFORM_DOS_DOS_SEGMENTS_H_
#define SELFEXTRACT_PLATFORM_DOS_DOS_SEGMENTS_H_

#include <stdint.h>

inline uint16_t dos_directory_segment() {
  uint16_t segment;
  asm("mov %%cs, %0\n\tadd $dos_directory_paragraph, %0" : "=r"(segment));
  return segment;
}

inline uint16_t dos_output_segment() {
  uint16_t segment;
  asm("mov %%cs, %0\n\tadd $dos_output_paragraph, %0" : "=r"(segment));
  return segment;
}

inline void dos_load_fs(uint16_t segment) {
  asm volatile("mov %0, %%fs" : : "r"(segment) : "memory");
}

#endif  // SELFEXTRACT_PLATFORM_DOS_DOS_SEGMENTS_H_
