// The stubs by name. sfxpack runs either from the build tree (build/packer/sfxpack, the stubs in
// build/platform/ and build/dos8086/) or installed (PREFIX/bin/sfxpack with selfextract
// beside it and SELFEXT.EXE in PREFIX/share/selfextract/).
#include "packer/cli/stub_files.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "packer/pack_error.h"

#ifndef SELFEXTRACT_DATA_FROM_BIN
#define SELFEXTRACT_DATA_FROM_BIN "../share/selfextract"
#endif

namespace sfx {
namespace fs = std::filesystem;
namespace {

fs::path own_folder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw PackError("cannot find this program's own folder; give the stub with --stub PATH");
  return self.parent_path();
}

// The first of the places that holds a file; else a PackError that lists them all.
fs::path first_existing(const std::vector<fs::path>& places, std::string_view what) {
  std::string looked;
  for (const fs::path& place : places) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) return place;
    looked += (looked.empty() ? "" : ", ") + place.lexically_normal().string();
  }
  throw PackError("no " + std::string(what) + " found (looked for " + looked +
                  "); give one with --stub PATH");
}

}  // namespace

fs::path find_stub(const std::string& given) {
  if (given.empty() || given == "host") {
    fs::path folder = own_folder();
    return first_existing(
        {folder / "selfextract", folder.parent_path() / "platform" / "selfextract"}, "host stub");
  }
  if (given == "dos") {
    fs::path folder = own_folder();
    return first_existing({folder.parent_path() / "dos8086" / "SELFEXT.EXE",
                           folder / SELFEXTRACT_DATA_FROM_BIN / "SELFEXT.EXE"},
                          "DOS stub (built only where binutils are installed)");
  }
  return given;
}

}  // namespace sfx
