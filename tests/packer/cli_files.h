// Files for the command-line tests: inputs written below a scratch folder, stubs that hold
// nothing but the field sfxpack fills in, and the files a run leaves behind.
#ifndef SELFEXTRACT_TESTS_PACKER_CLI_FILES_H_
#define SELFEXTRACT_TESTS_PACKER_CLI_FILES_H_

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

namespace sfx::testing {

// Replaces the file's contents, making the folders above it where they are missing.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A stub that is before and then the builtin_name field, marker and room, that sfxpack fills.
inline std::string marker_stub(const std::string& before) {
  return before + "SELFEXTRACT-NAME" + std::string(13, '\0');
}

// Every regular file below root (a link to one counts as one) by its path relative to root, with
// its contents; folders and everything else are left out.
inline std::map<std::string, std::string> files_below(const std::filesystem::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      found[std::filesystem::relative(entry.path(), root).string()] = slurp(entry.path());
  return found;
}

}  // namespace sfx::testing

#endif  // SELFEXTRACT_TESTS_PACKER_CLI_FILES_H_
