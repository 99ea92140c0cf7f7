// The whole stub against links swapped in while it runs, and proof that each run of the suite
// reaches the resolver it means to: the kernel's openat2, or the level-by-level walk.
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string numbered(char letter, int number) {
  char name[8];
  std::snprintf(name, sizeof name, "%c%03d", letter, number);
  return name;
}

std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// While the stub writes hundreds of entries, a thread swaps the folder SUB below the
// destination with a link to another folder (one atomic exchange after the other), and keeps
// replacing the file SETTINGS.INI at the destination's top by a link to that folder's file.
// Whatever the stub meets, nothing may reach the other folder, and every entry either fails
// with Open or is written whole into the real folder.
TEST_F(E2eTest, LinksSwappedInDuringTheRunAreNeverFollowed) {
  constexpr int kEntries = 300;
  fs::create_directories(scratch_ / "victim");
  std::ofstream(scratch_ / "victim" / "settings.ini") << "keep";
  const fs::path out = scratch_ / "out";
  fs::create_directories(out / "SUB");
  fs::create_directory_symlink("../victim", out / "LNK");

  std::vector<BuiltEntry> top, sub, deep;
  for (int i = 0; i < kEntries; ++i) {
    top.push_back({"SETTINGS.INI", stored_block("evil")});
    sub.push_back({numbered('F', i), stored_block("sub")});
    deep.push_back({numbered('G', i), stored_block("deep")});
  }
  BuiltArchive archive = build_archive(stub_, {{"", top}, {"SUB\\", sub}, {"SUB\\DEEP\\", deep}});

  std::atomic<bool> running{true};
  std::thread swapper([&] {
    int folder = open(out.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (running.load()) {
      syscall(SYS_renameat2, folder, "SUB", folder, "LNK", RENAME_EXCHANGE);
      symlinkat("../victim/settings.ini", folder, "SETTINGS.NEW");
      renameat(folder, "SETTINGS.NEW", folder, "SETTINGS.INI");
    }
    close(folder);
  });
  ChildRun run = run_sfx(archive.file, {"out"});
  running = false;
  swapper.join();

  EXPECT_EQ(contents_of(scratch_ / "victim" / "settings.ini"), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "victim"), {}), 1);

  // The real folder holds exactly the entries whose lines tell a success.
  fs::path real = fs::is_symlink(out / "SUB") ? out / "LNK" : out / "SUB";
  std::set<std::string> written, expected;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(real)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = fs::relative(entry.path(), real).string();
    written.insert(relative);
    EXPECT_EQ(contents_of(entry.path()), relative[0] == 'F' ? "sub" : "deep") << relative;
  }
  ASSERT_GE(run.out.size(), 76u);
  const std::string console = run.out.substr(76), open_failure = " Open File Error!";
  int successes = 0, lines_seen = 0;
  for (size_t at = 0, end; (end = console.find("\n\r", at)) != std::string::npos; at = end + 2) {
    std::string line = console.substr(at, end - at);
    ++lines_seen;
    if (line.size() > open_failure.size() &&
        line.compare(line.size() - open_failure.size(), open_failure.size(), open_failure) == 0) {
      continue;
    }
    ASSERT_EQ(line.find(" File Error!"), std::string::npos) << line;
    ++successes;
    if (line.rfind("OUT\\SUB\\", 0) != 0) continue;
    std::string inside = line.substr(8);
    if (inside.rfind("DEEP\\", 0) == 0) inside = "DEEP/" + inside.substr(5);
    expected.insert(inside);
  }
  RecordProperty("entries_written", successes);  // how much of the run met the real folder
  EXPECT_EQ(lines_seen, 3 * kEntries);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(run.exit_status, successes % 256);
}

bool kernel_has_openat2() {
  open_how how = {};
  how.flags = O_PATH | O_CLOEXEC;
  long fd = syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
  if (fd >= 0) close(static_cast<int>(fd));
  return fd >= 0 || errno != ENOSYS;
}

// Guards the choice of resolver for a whole run: without openat2 the stub asks for it once,
// learns that it is missing and walks the levels from then on; with it, every output is
// resolved in the kernel.
TEST_F(E2eTest, EachRunReachesTheResolverItMeansTo) {
  const bool walking = without_openat2();
  if (!walking && !kernel_has_openat2()) GTEST_SKIP() << "this kernel has no openat2";
  BuiltArchive archive = build_archive(
      stub_, {{"SUB\\", {{"A.TXT", stored_block("a")}, {"B.TXT", stored_block("b")}}}});
  const fs::path sfx = scratch_ / "SETUP.EXE", trace = scratch_ / "trace.log";
  write_executable(sfx.string(), archive.file);
  ChildSetup setup = child_setup();
  setup.leak_checks = false;
  ChildRun run = run_child(
      "strace", {"-f", "-qq", "-e", "trace=openat2", "-o", trace.string(), sfx.string(), "out"},
      setup);
  if (run.exit_status == 127 && !fs::exists(trace)) GTEST_SKIP() << "strace is not installed";
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_EQ(contents_of(scratch_ / "OUT" / "SUB" / "B.TXT"), "b");
  int calls = 0, missing = 0;
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("openat2(") == std::string::npos) continue;
    ++calls;
    if (line.find("ENOSYS") != std::string::npos) ++missing;
  }
  if (walking) {
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(missing, 1);
  } else {
    EXPECT_GE(calls, 2);  // both files
    EXPECT_EQ(missing, 0);
  }
}

}  // namespace
