// The real stub on a real disk, each test with one fault of the host: each faulty entry must be
// reported on its own line with its word, the run must go on (or stop under -e), and what was
// extracted before must stay intact. tests/e2e covers the full disk under a stored copy, an
// output that cannot be created and a block offset past the end; these are the other faults.
//
// Read faults are injected into the stub's reads of its own file with strace (-P limits the
// count to that file), which makes the n-th read fail or come up empty as a failing sector or a
// vanished file would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "tests/fuzz/seed_archives.h"
#include "tests/support/archive_builder.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_root.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBannerBytes = 76;  // 73 characters, CR LF LF
constexpr size_t kPieceBytes = 61440;
constexpr uid_t kNobody = 65534;

std::string ok_line(const std::string& name) {
  return "OUT\\" + name + "\n\r";
}
std::string failed_line(const std::string& name, const std::string& word) {
  return "OUT\\" + name + " " + word + " File Error!\n\r";
}

class DiskFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_scratch_folder("sfx-faults-");
    ASSERT_FALSE(root_.empty());
    fs::permissions(root_, fs::perms::all);  // the unprivileged run writes here too
    small_ = text_bytes(1000, 21);
    big_ = binary_bytes(150000, 22);  // stored: pieces of 61,440, 61,440 and 27,120 bytes
    stub_ = read_file_bytes(SELFEXTRACT_BINARY);
    ASSERT_FALSE(stub_.empty());
    archive_ = build_archive(stub_, {{"",
                                      {{"A.TXT", stored_block(small_)},
                                       {"B.BIN", stored_block(big_)},
                                       {"C.DAT", multi_chunk_block(&packed_)}}}});
    write_sfx(archive_.file);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  void write_sfx(const Bytes& file) {
    sfx_ = root_ / "SETUP.EXE";
    fs::remove(sfx_);
    std::ofstream(sfx_, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    fs::permissions(sfx_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::others_read);
  }

  ChildRun run(const std::vector<std::string>& args, ChildSetup setup = {}) {
    setup.directory = root_.string();
    setup.leak_checks = false;
    return run_child(sfx_.string(), args, setup);
  }

  // strace in front of the stub, counting and faulting only the reads of the stub's own file.
  ChildRun run_traced(const std::vector<std::string>& strace_args,
                      const std::vector<std::string>& stub_args) {
    std::vector<std::string> args = {"-qq", "-P", sfx_.string(), "-e", "trace=read"};
    args.insert(args.end(), strace_args.begin(), strace_args.end());
    args.push_back(sfx_.string());
    args.insert(args.end(), stub_args.begin(), stub_args.end());
    ChildSetup setup;
    setup.directory = root_.string();
    setup.leak_checks = false;
    return run_child("strace", args, setup);
  }

  // The number (from 1) of the stub's first read of its own file that asks for a whole piece.
  int first_piece_read() {
    fs::path log = root_ / "reads.log";
    run_traced({"-o", log.string()}, {"OUT"});
    std::ifstream in(log);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      if (line.find("read(") == std::string::npos) continue;
      ++number;
      if (line.find(", " + std::to_string(kPieceBytes) + ")") != std::string::npos) return number;
    }
    return -1;
  }

  std::string console_after_banner(const ChildRun& child) {
    return child.out.size() < kBannerBytes ? "(no banner) " + child.out
                                           : child.out.substr(kBannerBytes);
  }

  Bytes extracted(const std::string& name) { return read_file_bytes(root_ / "OUT" / name); }

  fs::path root_;
  fs::path sfx_;
  Bytes stub_;
  BuiltArchive archive_;        // A.TXT (stored), B.BIN (stored, three pieces), C.DAT (compressed)
  Bytes small_, big_, packed_;  // their contents
};

TEST_F(DiskFaults, ArchiveThatCannotBeReadEndsAfterTheBanner) {
  // The stub names DECOY.EXE as its builtin_name, and a readable archive of that name stands in
  // the current folder: the host stub must still read nothing but its own file.
  const std::string_view marker = "SELFEXTRACT-NAME";
  auto name_at = std::search(stub_.begin(), stub_.end(), marker.begin(), marker.end());
  ASSERT_NE(name_at, stub_.end());
  const std::string decoy = "DECOY.EXE";
  std::copy(decoy.begin(), decoy.end(), name_at + static_cast<std::ptrdiff_t>(marker.size()));
  BuiltArchive archive = build_archive(stub_, {{"", {{"A.TXT", stored_block(small_)}}}});
  write_sfx(archive.file);
  fs::copy_file(sfx_, root_ / decoy);
  // Execute-only: the loader may run it, the stub may not open it. Root would read it anyway.
  fs::permissions(sfx_, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  ChildSetup setup;
  if (geteuid() == 0) setup.user = kNobody;
  ChildRun child = run({"OUT"}, setup);
  EXPECT_EQ(child.exit_status, 0) << child.err;
  EXPECT_EQ(child.out.size(), kBannerBytes);
  EXPECT_FALSE(fs::exists(root_ / "OUT"));
}

// A full disk while a compressed entry decodes: the flush that crosses the file size limit
// writes what fits and fails. (The stored copy under a full disk is covered in tests/e2e.)
TEST_F(DiskFaults, FullDiskDuringDecodingFailsThatEntryWithWrite) {
  Bytes tail_file = text_bytes(700, 23);
  write_sfx(build_archive(stub_, {{"",
                                   {{"A.TXT", stored_block(small_)},
                                    {"C.DAT", multi_chunk_block()},
                                    {"E.TXT", stored_block(tail_file)}}}})
                .file);
  constexpr uint64_t kLimit = 50000;  // the second flush of C.DAT's 91,758 bytes crosses it
  ASSERT_GT(packed_.size(), kLimit);
  struct Case {
    std::vector<std::string> args;
    std::string console;
    int exit_status;
  };
  const Case cases[] = {
      {{"OUT"}, ok_line("A.TXT") + failed_line("C.DAT", "Write") + ok_line("E.TXT"), 2},
      {{"OUT", "-e"}, ok_line("A.TXT") + failed_line("C.DAT", "Write"), 1},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "OUT");
    ChildSetup setup;
    setup.file_size_limit = kLimit;
    ChildRun child = run(c.args, setup);
    EXPECT_EQ(console_after_banner(child), c.console) << c.args.size();
    EXPECT_EQ(child.exit_status, c.exit_status) << c.args.size();
    EXPECT_EQ(extracted("A.TXT"), small_);
    EXPECT_EQ(extracted("C.DAT"), Bytes(packed_.begin(), packed_.begin() + kLimit));
    EXPECT_EQ(fs::exists(root_ / "OUT" / "E.TXT"), c.exit_status == 2);
  }
}

TEST_F(DiskFaults, ReadFaultInsideABlockFailsThatEntryWithRead) {
  int piece = first_piece_read();
  ASSERT_GT(piece, 0) << "no read of a whole piece seen; is strace usable here?";
  // B.BIN's second piece: an I/O error, or the file ending there as if it had vanished.
  const std::string faults[] = {"error=EIO", "retval=0"};
  for (const std::string& fault : faults) {
    fs::remove_all(root_ / "OUT");
    std::string inject = "inject=read:" + fault + ":when=" + std::to_string(piece + 1);
    ChildRun child = run_traced({"-o", (root_ / "faults.log").string(), "-e", inject}, {"OUT"});
    EXPECT_EQ(console_after_banner(child),
              ok_line("A.TXT") + failed_line("B.BIN", "Read") + ok_line("C.DAT"))
        << fault;
    EXPECT_EQ(child.exit_status, 2) << fault;
    EXPECT_EQ(extracted("A.TXT"), small_) << fault;
    EXPECT_EQ(extracted("B.BIN"), Bytes(big_.begin(), big_.begin() + kPieceBytes)) << fault;
    EXPECT_EQ(extracted("C.DAT"), packed_) << fault;
  }
}

// The same faults in the third read, the one that loads the directory: the run ends after the
// banner with status 0 and makes nothing.
TEST_F(DiskFaults, ReadFaultInTheDirectoryEndsAfterTheBanner) {
  for (const std::string fault : {"error=EIO", "retval=0"}) {
    ChildRun child = run_traced(
        {"-o", (root_ / "faults.log").string(), "-e", "inject=read:" + fault + ":when=3"}, {"OUT"});
    EXPECT_EQ(child.out.size(), kBannerBytes) << fault << ": " << child.out;
    EXPECT_EQ(child.exit_status, 0) << fault;
    EXPECT_FALSE(fs::exists(root_ / "OUT")) << fault;
  }
}

}  // namespace
