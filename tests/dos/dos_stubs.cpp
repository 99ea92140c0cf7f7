// The DOS stubs by name, as the build placed them.
#include "tests/dos/dos_stubs.h"

const DosStub& dos_stub(const std::string& name) {
  static const DosStub k8086 = {"8086", SELFEXTRACT_DOS_STUB, SELFEXTRACT_STACK_PROBE_STUB};
  static const DosStub k386 = {"386", SELFEXTRACT_DOS386_STUB, SELFEXTRACT_STACK_PROBE386_STUB};
  return name == "386" ? k386 : k8086;
}
