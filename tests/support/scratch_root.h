// Where tests may write: each test's own scratch folder below the system's temporary folder.
//
// The suite runs as root, and a test that named a path outside its scratch folder as a working
// directory, a destination or an output could change the machine (a device node replaced by a
// regular file, say). The runners of child processes check their working directory here.
#ifndef SELFEXTRACT_TESTS_SUPPORT_SCRATCH_ROOT_H_
#define SELFEXTRACT_TESTS_SUPPORT_SCRATCH_ROOT_H_

#include <filesystem>
#include <string>

// A new, empty folder below the scratch root whose name begins with prefix; an empty path when
// it cannot be made.
std::filesystem::path make_scratch_folder(const std::string& prefix);

// A new scratch folder (make_scratch_folder) that is removed, with all it holds, when the object
// goes. Throws std::runtime_error when the folder cannot be made, so that a test never writes
// to a path it did not get.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "sfx-test-");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whether path is a folder strictly below the scratch root once links, "." and ".." are
// resolved; false for the root itself and for anything that does not exist.
bool lies_in_scratch_root(const std::filesystem::path& path);

#endif  // SELFEXTRACT_TESTS_SUPPORT_SCRATCH_ROOT_H_
