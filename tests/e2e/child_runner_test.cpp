// The guard of the shared child runner: no child runs outside the scratch root, where a test
// run as root could change what the machine relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/scratch_root.h"

namespace {

namespace fs = std::filesystem;

TEST(ChildRunner, RunsOnlyInAFolderBelowTheScratchRoot) {
  const fs::path scratch = make_scratch_folder("sfx-runner-");
  ASSERT_FALSE(scratch.empty());
  fs::create_directory_symlink("/dev", scratch / "devices");
  for (const std::string& directory :
       {std::string(), std::string("/"), std::string("/dev"), fs::temp_directory_path().string(),
        (scratch / "..").string(), (scratch / "devices").string(), (scratch / "gone").string()}) {
    ChildSetup setup;
    setup.directory = directory;
    ChildRun run = run_child("true", {}, setup);
    EXPECT_EQ(run.exit_status, -1) << directory;
    EXPECT_NE(run.err.find("does not lie below the scratch root"), std::string::npos) << run.err;
  }
  ChildSetup inside;
  inside.directory = scratch.string();
  EXPECT_EQ(run_child("true", {}, inside).exit_status, 0);
  fs::remove_all(scratch);
}

}  // namespace
