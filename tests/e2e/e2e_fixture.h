// A scratch folder per test, the real stub's bytes, and a way to run a self-extracting file.
//
// The suite runs twice (see CMakeLists.txt): once as the kernel is, and once with
// SELFEXTRACT_E2E_WITHOUT_OPENAT2=1, where every stub it runs meets a kernel without openat2
// and so resolves the levels below its destination one at a time, races included.
#ifndef SELFEXTRACT_TESTS_E2E_E2E_FIXTURE_H_
#define SELFEXTRACT_TESTS_E2E_E2E_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/child_process.h"

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes file as scratch/SETUP.EXE and runs it with args, in options.directory (by default
  // the scratch folder) and with the run's resolver. A destination word that could lead out of
  // the working folder (from the root, a drive's root, a ".." level) is refused as a test fault.
  ChildRun run_sfx(const Bytes& file, const std::vector<std::string>& args,
                   ChildSetup options = {});

  // What every child of a test starts from: the scratch folder as working directory, and
  // openat2 refused when this run of the suite is the one without it.
  ChildSetup child_setup() const;

  // Whether this run of the suite is the one without openat2.
  static bool without_openat2();

  // Every path below the scratch folder, relative to it, folders ending in '/'; SETUP.EXE left
  // out.
  std::set<std::string> scratch_tree() const;

  std::string read_scratch_file(const std::string& relative) const;

  // 73 printable bytes and CR LF LF: the banner, as the stub carries it in its own image.
  ::testing::AssertionResult is_banner(const std::string& text) const;

  std::filesystem::path scratch_;
  Bytes stub_;  // the selfextract binary
};

#endif  // SELFEXTRACT_TESTS_E2E_E2E_FIXTURE_H_
