// The fixture of e2e_fixture.h.
#include "e2e_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

void E2eTest::SetUp() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/sfx-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  scratch_ = pattern;
  stub_ = read_file_bytes(SELFEXTRACT_BINARY);
  ASSERT_GT(stub_.size(), 0u) << SELFEXTRACT_BINARY;
}

void E2eTest::TearDown() {
  // With an error_code, a failed removal does not throw and cannot fail the test.
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
}

ChildRun E2eTest::run_sfx(const Bytes& file, const std::vector<std::string>& args,
                          ChildSetup options) {
  // A second run in the same test rewrites SETUP.EXE but keeps the files the first one extracted.
  std::string path = (scratch_ / "SETUP.EXE").string();
  write_executable(path, file);
  // Relative output paths then land where read_scratch_file and scratch_tree look.
  if (options.directory.empty()) options.directory = scratch_.string();
  return run_child(path, args, options);
}

std::set<std::string> E2eTest::scratch_tree() const {
  std::set<std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch_)) {
    std::string relative = fs::relative(entry.path(), scratch_).string();
    if (relative == "SETUP.EXE") continue;
    // is_directory follows links, so a link to a folder needs the second check to be listed
    // without a slash.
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
