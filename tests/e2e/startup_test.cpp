// The real stub at start: banner, silence, and the silent end for every archive it cannot load.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

// The good file every corruption starts from: one stored entry in the root.
BuiltArchive one_entry(const Bytes& stub) {
  return build_archive(stub, {{"", {{"A.TXT", stored_block("hello")}}}});
}

TEST_F(E2eTest, AGoodArchiveShowsTheBannerAndItsEntry) {
  ChildRun run = run_sfx(one_entry(stub_).file, {});
  ASSERT_GE(run.out.size(), 76u);
  EXPECT_TRUE(is_banner(run.out.substr(0, 76)));
  EXPECT_EQ(run.out.substr(76), "A.TXT\n\r");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_scratch_file("A.TXT"), "hello");
}

TEST_F(E2eTest, AnEmptyArchiveShowsTheBannerAlone) {
  ChildRun run = run_sfx(build_archive(stub_, {}).file, {});
  EXPECT_TRUE(is_banner(run.out));
  EXPECT_EQ(run.exit_status, 0);
}

TEST_F(E2eTest, SilentRunsWriteNothingToTheConsole) {
  ChildRun good = run_sfx(one_entry(stub_).file, {"-s"});
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(good.exit_status, 1);
  ChildRun broken = run_sfx(build_archive(stub_, {}).file, {"-s"});
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.exit_status, 0);
}

// Guards the run against SIGPIPE: a console nobody reads must not end the extraction.
TEST_F(E2eTest, AConsoleThatNobodyReadsLosesOnlyTheText) {
  BuiltArchive archive =
      build_archive(stub_, {{"", {{"A.TXT", stored_block("a")}, {"B.TXT", stored_block("b")}}}});
  ChildSetup options;
  options.console_reader_gone = true;
  ChildRun run = run_sfx(archive.file, {}, options);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(read_scratch_file("B.TXT"), "b");
}

// Each case breaks one thing of the good file; the stub must end after the banner with exit
// status 0, having written nothing, never walking a directory that breaks its rules.
TEST_F(E2eTest, AnArchiveThatCannotBeLoadedEndsSilently) {
  const BuiltArchive good = one_entry(stub_);
  const size_t header = good.header_offset;
  const size_t root = good.record_fields[0];
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    Bytes file = good.file;
    change(file);
    cases.push_back({what, file});
  };
  with("truncated in the last block", [](Bytes& f) { f.resize(f.size() - 3); });
  with("trailer past the end",
       [](Bytes& f) { put_be32(f, f.size() - 4, static_cast<uint32_t>(f.size() + 100)); });
  with("trailer at the start of the stub", [](Bytes& f) { put_be32(f, f.size() - 4, 0); });
  with("signature QVXB", [&](Bytes& f) { f[header + 3] = 'B'; });
  with("header_length 7", [&](Bytes& f) { put_be16(f, header + 4, 7); });
  with("header_length 0", [&](Bytes& f) { put_be16(f, header + 4, 0); });
  with("header_length past the end of the file", [&](Bytes& f) {
    f.resize(header + 9);  // one directory byte, then the trailer: a short read
    f.insert(f.end(), 4, 0);
    put_be32(f, f.size() - 4, static_cast<uint32_t>(header));
  });
  with("next_record at its own record", [&](Bytes& f) { put_be16(f, root, 8); });
  with("next_record past header_length",
       [&](Bytes& f) { put_be16(f, root, static_cast<uint16_t>(good.header_length + 1)); });
  with("no end_mark before next_record",
       [&](Bytes& f) { f[header + good.header_length - 1] = 'X'; });
  with("block_offset crossing next_record",
       [&](Bytes& f) { put_be16(f, root, static_cast<uint16_t>(good.header_length - 2)); });
  cases.push_back({"a second record pointing back at the first", [&] {
                     BuiltArchive two = build_archive(
                         stub_, {{"", {{"A.TXT", stored_block("a")}}}, {"SUB\\", {}}});
                     put_be16(two.file, two.record_fields[1], 8);
                     return two.file;
                   }()});

  for (const Case& c : cases) {
    ChildRun run = run_sfx(c.file, {});
    EXPECT_TRUE(is_banner(run.out)) << c.what;
    EXPECT_EQ(run.exit_status, 0) << c.what;
    EXPECT_EQ(scratch_tree(), std::set<std::string>{}) << c.what;
  }
}

TEST_F(E2eTest, ArgumentsBeyondACommandTailRunNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{std::string(127, 'A')},  // 127 bytes and the CR
        std::vector<std::string>{"OUT", "A\rB"}}) {
    ChildRun run = run_sfx(one_entry(stub_).file, args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(scratch_tree(), std::set<std::string>{});
  }
  // 126 bytes still fit, and the last word of them still counts: 20 passes, names only.
  std::vector<std::string> longest = {"OUT"};
  for (int i = 0; i < 20; ++i) longest.push_back("A.TXT");
  longest.push_back("-n");
  ChildRun run = run_sfx(one_entry(stub_).file, longest);
  EXPECT_EQ(run.exit_status, 20);
  EXPECT_EQ(run.out.substr(std::min<size_t>(76, run.out.size()), 7), "A.TXT\n\r");
}

}  // namespace
