// The DOS stubs the tests run: the 8086 stub that sfxpack attaches (dos8086/, SELFEXT.EXE) and
// the core's real-mode build (platform/dos, SELFX386.EXE), which needs a 386. Each test that
// runs a DOS stub is a test of both, by the stub's name as its parameter.
#ifndef SELFEXTRACT_TESTS_DOS_DOS_STUBS_H_
#define SELFEXTRACT_TESTS_DOS_DOS_STUBS_H_

#include <gtest/gtest.h>

#include <string>

struct DosStub {
  std::string name;         // "8086" or "386"
  std::string path;         // the stub; "" when it is not built
  std::string stack_probe;  // its stack-probe build (C:\STACK.LOG); "" when it is not built
};

// The stub of that name.
const DosStub& dos_stub(const std::string& name);

// The test parameter: the stub's name.
#define DOS_STUB_NAMES testing::Values(std::string("8086"), std::string("386"))

// Skips the test when the stub is not built.
#define SKIP_UNLESS_BUILT(stub)                                                    \
  if ((stub).path.empty()) {                                                       \
    GTEST_SKIP() << "the " << (stub).name << " DOS stub is not built (toolchain)"; \
  }

#endif  // SELFEXTRACT_TESTS_DOS_DOS_STUBS_H_
