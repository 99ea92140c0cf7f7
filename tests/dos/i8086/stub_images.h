// The two DOS stub images the proofs run on: the 8086 stub, which must pass them, and the C++
// real-mode build, which must fail them. SELFEXTRACT_8086_IMAGE in the environment names another
// image to take for the 8086 stub, so that a build of the stub in progress can be checked
// without a new configuration.
#ifndef SELFEXTRACT_TESTS_DOS_I8086_STUB_IMAGES_H_
#define SELFEXTRACT_TESTS_DOS_I8086_STUB_IMAGES_H_

#include <cstdlib>
#include <string>

// "" when this tree has no 8086 stub.
inline std::string stub_8086_path() {
  const char* image = std::getenv("SELFEXTRACT_8086_IMAGE");
  return image && *image ? image : SELFEXTRACT_8086_STUB;
}

inline std::string stub_386_path() {
  return SELFEXTRACT_386_STUB;
}

#endif  // SELFEXTRACT_TESTS_DOS_I8086_STUB_IMAGES_H_
