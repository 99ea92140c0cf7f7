// Where `sfxpack create` finds its stub: a path given with --stub, or one of the two stubs this
// project builds, by name, looked up in the build tree or the installed tree of sfxpack itself.
#ifndef SELFEXTRACT_PACKER_STUB_FILES_H_
#define SELFEXTRACT_PACKER_STUB_FILES_H_

#include <filesystem>
#include <string>

namespace sfx {

// given is what --stub said: empty or "host" for the host stub selfextract, "dos" for the
// real-mode stub SELFEXT.EXE, anything else a path used as it is. Throws PackError, saying where
// it looked, when a stub by name is not found.
std::filesystem::path find_stub(const std::string& given);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_STUB_FILES_H_
