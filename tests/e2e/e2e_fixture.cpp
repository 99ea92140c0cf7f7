// The fixture of e2e_fixture.h.
#include "e2e_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;

namespace {

// Whether the stub's destination word stays below the working folder however the host maps it:
// not from the root, not from a drive's root (C:\ is /), and no ".." level. The word is taken
// as the stub takes it: the first one of the joined arguments unless it is an option, up to a
// control byte or blank; '/' and '|' (which folds to '\') separate levels as '\' does.
bool destination_stays_below(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 0; i < args.size(); ++i) tail += (i == 0 ? "" : " ") + args[i];
  size_t first = tail.find_first_not_of(' ');
  if (first == std::string::npos || tail[first] == '-') return true;
  size_t last = first;
  while (last < tail.size() && static_cast<unsigned char>(tail[last]) > 0x20) ++last;
  const std::string word = tail.substr(first, last - first);
  const char* separators = "/\\|";
  size_t start = word.size() >= 2 && word[1] == ':' ? 2 : 0;
  if (start < word.size() && std::strchr(separators, word[start]) != nullptr) return false;
  for (size_t level = start; level <= word.size();) {
    size_t end = word.find_first_of(separators, level);
    if (end == std::string::npos) end = word.size();
    if (word.compare(level, end - level, "..") == 0) return false;
    level = end + 1;
  }
  return true;
}

}  // namespace

bool E2eTest::without_openat2() {
  const char* value = std::getenv("SELFEXTRACT_E2E_WITHOUT_OPENAT2");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void E2eTest::SetUp() {
  scratch_ = make_scratch_folder("sfx-e2e-");
  ASSERT_FALSE(scratch_.empty());
  stub_ = read_file_bytes(SELFEXTRACT_BINARY);
  ASSERT_GT(stub_.size(), 0u) << SELFEXTRACT_BINARY;
}

void E2eTest::TearDown() {
  std::error_code ignored;
  if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
}

ChildRun E2eTest::run_sfx(const Bytes& file, const std::vector<std::string>& args,
                          ChildSetup options) {
  if (!destination_stays_below(args)) {
    ADD_FAILURE() << "the destination word may lead out of the scratch folder";
    return {"", "not run", -1};
  }
  std::string path = (scratch_ / "SETUP.EXE").string();
  write_executable(path, file);
  if (options.directory.empty()) options.directory = scratch_.string();
  options.without_openat2 = without_openat2();
  return run_child(path, args, options);
}

ChildSetup E2eTest::child_setup() const {
  ChildSetup setup;
  setup.directory = scratch_.string();
  setup.without_openat2 = without_openat2();
  return setup;
}

std::set<std::string> E2eTest::scratch_tree() const {
  std::set<std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch_)) {
    std::string relative = entry.path().lexically_relative(scratch_).string();  // links stay
    if (relative == "SETUP.EXE") continue;
    tree.insert(entry.is_directory() && !entry.is_symlink() ? relative + "/" : relative);
  }
  return tree;
}

// A file that is missing reads as "", like an empty one; check existence separately where it
// matters.
std::string E2eTest::read_scratch_file(const std::string& relative) const {
  std::ifstream in(scratch_ / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

::testing::AssertionResult E2eTest::is_banner(const std::string& text) const {
  // The size is tested first because substr(73) throws on a shorter text.
  if (text.size() != 76 || text.substr(73) != "\r\n\n") {
    return ::testing::AssertionFailure()
           << "not 73 bytes and CR LF LF: " << ::testing::PrintToString(text);
  }
  for (char byte : text.substr(0, 73)) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
    // otherwise they fail the second.
    if (byte < 0x20 || byte > 0x7E) return ::testing::AssertionFailure() << "unprintable byte";
  }
  if (std::search(stub_.begin(), stub_.end(), text.begin(), text.end()) == stub_.end()) {
    return ::testing::AssertionFailure() << "not the stub's own banner";
  }
  return ::testing::AssertionSuccess();
}
