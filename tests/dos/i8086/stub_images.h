// The two DOS stub images the proofs run on: the 8086 stub, which must pass them, and the C++
// real-mode build, which must fail them. SELFEXTRACT_8086_IMAGE in the environment names another
// image to take for the 8086 stub, so that a build of the stub in progress can be checked
// without a new configuration.
#ifndef SELFEXTRACT_TESTS_DOS_I8086_STUB_IMAGES_H_
#define SELFEXTRACT_TESTS_DOS_I8086_STUB_IMAGES_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// "" when this tree has no 8086 stub.
inline std::string stub_8086_path() {
  const char* image = std::getenv("SELFEXTRACT_8086_IMAGE");
  return image && *image ? image : SELFEXTRACT_8086_STUB;
}

inline std::string stub_386_path() {
  return SELFEXTRACT_386_STUB;
}

// Writes into the first 32 bytes of FILE the MZ header of the stub's layout, for a small program
// built around it: no relocations, CS = SS = the PSP (0xFFF0 relative to the load segment), the
// entry at image offset 0x81 (IP 0x181), the whole file loaded.
inline void put_stub_like_header(std::vector<uint8_t>& file) {
  const auto put16 = [&](size_t at, size_t value) {
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  put16(0, 0x5A4D);
  put16(2, file.size() % 512);
  put16(4, (file.size() + 511) / 512);
  put16(8, 2);
  put16(0x0A, 0x100);
  put16(0x0E, 0xFFF0);
  put16(0x10, 0xFFFE);
  put16(0x14, 0x181);
  put16(0x16, 0xFFF0);
}

#endif  // SELFEXTRACT_TESTS_DOS_I8086_STUB_IMAGES_H_
