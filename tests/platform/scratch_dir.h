// A fresh, empty working directory for each test, removed afterwards.
//
// The POSIX platform resolves relative DOS paths against the current directory, so the fixture
// changes into the scratch directory and forgets the platform's path caches, which belong to the
// previous test's folders. The command tail is emptied: without a destination word, every path
// is below the current folder, the destination.
#ifndef SELFEXTRACT_TESTS_PLATFORM_SCRATCH_DIR_H_
#define SELFEXTRACT_TESTS_PLATFORM_SCRATCH_DIR_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix/host_paths.h"
#include "platform/posix/posix_platform.h"
#include "tests/support/scratch_root.h"

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_scratch_folder("sfx-platform-");
    ASSERT_FALSE(root_.empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    forget_path_caches();
    set_command_tail(0, nullptr);
  }
  void TearDown() override {
    forget_path_caches();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }

  static void write_file(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
  std::filesystem::path previous_;
};

#endif  // SELFEXTRACT_TESTS_PLATFORM_SCRATCH_DIR_H_
