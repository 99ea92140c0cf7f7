// Which form of the decoder and of the CRC-16 the host runs: chosen once from what the CPU offers,
// or set by a test so that each form is tried on the machine that runs the tests.
//
// Every form gives the same results: the same output, result codes, bytes written and bytes read.
// They differ only in speed. The host binary runs on any x86-64; the faster forms are built with
// target attributes and only entered when the CPU reports the instructions they need.
#ifndef SELFEXTRACT_UNPACK_HOST_CPU_PATHS_H_
#define SELFEXTRACT_UNPACK_HOST_CPU_PATHS_H_

#include <stdint.h>

enum DecoderPath : uint8_t {
  kDecoderReference,  // the plain form of method1_decoder.cpp, as the real-mode stub has it (tests)
  kDecoderFast,       // direct lookup tables and a 64-bit bit buffer (host/fast_decoder.cpp)
  kDecoderFastBmi2,   // the same, compiled for BMI2's shifts and bit extraction
};

enum CrcPath : uint8_t {
  kCrcBytewise,  // one crc_table lookup per byte
  kCrcFold,      // carry-less multiply, four 128-bit lanes
  kCrcFoldWide,  // carry-less multiply on 256-bit registers, eight 128-bit lanes
};

struct UnpackPaths {
  DecoderPath decoder;
  CrcPath crc;
};

// The fastest forms this CPU can run.
UnpackPaths best_unpack_paths();

// Whether this CPU can run the forms given.
bool unpack_paths_supported(UnpackPaths paths);

// The forms in use: best_unpack_paths() until choose_unpack_paths sets others.
UnpackPaths current_unpack_paths();

// Makes paths the forms in use. Requires unpack_paths_supported(paths).
void choose_unpack_paths(UnpackPaths paths);

#endif  // SELFEXTRACT_UNPACK_HOST_CPU_PATHS_H_
