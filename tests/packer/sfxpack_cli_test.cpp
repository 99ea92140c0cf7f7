// sfxpack from the outside: random trees packed at several levels pass `sfxpack test` and come
// back byte for byte from the real stub; the same inputs give the same bytes; every refusal
// happens before anything is written and names the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "cli_files.h"
#include "run_program.h"
#include "test_data.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::files_below;
using testing::marker_stub;
using testing::Ran;
using testing::run_program;
using testing::ScratchFolder;
using testing::slurp;
using testing::write_file;

// Both paths are macros that the including build must define as string literals; neither has a
// fallback here.
const std::string kSfxpack = SFXPACK_PATH;
const std::string kStub = SELFEXTRACT_STUB_PATH;

// A random tree below root; returns archive path (as the stub writes it, '/'-separated on the
// host) -> contents.
std::map<std::string, std::string> make_random_tree(const fs::path& root, uint32_t seed) {
  // The engine's sequence is fixed by the C++ standard and reduced with plain %, so one seed gives
  // the same names and sizes with every standard library. Adding, removing or reordering a draw
  // changes the rest of the tree.
  std::mt19937 rng(seed);
  std::map<std::string, std::string> expected;
  const char* folders[] = {"", "sub/", "sub/deep/", "Other/", "other2/x/"};
  for (int i = 0; i < 14; ++i) {
    std::string folder = folders[rng() % 5];
    // The index keeps names unique even after upper-casing, so no two files clash in a folder.
    // Multiples of 3 get no extension: f3, but f4.dat.
    std::string name = std::string("f").append(std::to_string(i)).append(i % 3 ? ".dat" : "");
    size_t size;
    switch (rng() % 4) {
      case 0:
        size = rng() % 16;
        break;
      case 1:
        size = rng() % 5000;
        break;
      case 2:
        size = rng() % 200000;
        break;
      default:
        // Only file 3 can reach 2,500,000 bytes, and only if it draws this case. It then skips the
        // second draw, which shifts the numbers that later files see.
        size = i == 3 ? 2500000 : rng() % 700000;
    }
    std::vector<uint8_t> data;
    // The kind of contents follows the index, not the generator, so each tree holds all four kinds
    // whatever the seed.
    switch (i % 4) {
      case 0:
        data = testing::text_like(size, seed + i);
        break;
      case 1:
        data = testing::binary_records(size, seed + i);
        break;
      case 2:
        data = testing::runs(size, seed + i);
        break;
      default:
        data = testing::random_bytes(size, seed + i);
    }
    write_file(root / (folder + name), data);
    std::string archive_path;
    // The packer stores names in upper case, so the expected keys are folded too: sub/f4.dat
    // becomes SUB/F4.DAT. The cast to unsigned char keeps toupper defined for negative char
    // values.
    for (char c : folder + name)
      archive_path += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expected[archive_path] = std::string(data.begin(), data.end());
  }
  // This folder holds no file, so it adds nothing to the expected map.
  fs::create_directories(root / "empty");
  // A link that stays inside the input folder is followed: its target's bytes under its name.
  write_file(root / "linked.txt", {'l', 'i', 'n', 'k'});
  // Creating a symlink does not make its parent, and perhaps none of the 14 files drew a folder
  // below sub.
  fs::create_directories(root / "sub");
  // The target is resolved from the link's own folder, in/sub, so it names in/linked.txt and stays
  // inside the input.
  fs::create_symlink("../linked.txt", root / "sub" / "alias.txt");
  // With these two entries the map holds 14 + 2 = 16 files, the number the round trip expects on
  // stderr.
  expected["LINKED.TXT"] = expected["SUB/ALIAS.TXT"] = "link";
  return expected;
}

bool stub_available() {
  return fs::exists(kStub);
}

// Each level packs its own tree, seeds 100 to 109, then checks the result three ways: sfxpack
// test, sfxpack list, and running the packed file itself.
TEST(SfxpackCli, RandomTreesRoundTripThroughTestAndTheRealStub) {
  if (!stub_available()) GTEST_SKIP() << "no stub built at " << kStub;
  for (int level = 0; level <= 9; ++level) {
    ScratchFolder scratch;
    auto expected = make_random_tree(scratch.path() / "in", 100 + level);
    Ran packed = run_program(
        kSfxpack,
        {"create", "-o", "SETUP.EXE", "--stub", kStub, "--level", std::to_string(level), "in"},
        scratch.path());
    ASSERT_EQ(packed.status, 0) << packed.err;
    // No progress when stderr is no terminal; only what the format drops: the link is a copy.
    EXPECT_EQ(packed.err,
              "sfxpack: dropped, as the format keeps no modes, times or links: 1 symbolic link "
              "is packed as a copy; all 16 files lose their times; -v names them\n");
    fs::path setup = scratch.path() / "SETUP.EXE";
    EXPECT_NE(fs::status(setup).permissions() & fs::perms::owner_exec, fs::perms::none);

    Ran tested = run_program(kSfxpack, {"test", "SETUP.EXE"}, scratch.path());
    EXPECT_EQ(tested.status, 0) << tested.err;
    Ran listed = run_program(kSfxpack, {"list", "SETUP.EXE"}, scratch.path());
    EXPECT_EQ(listed.status, 0) << listed.err;
    // This holds only if at least one of the 14 files drew sub/deep/, so new seeds or a changed
    // order of draws can break it without any fault in the packer.
    EXPECT_NE(listed.out.find("SUB\\DEEP\\"), std::string::npos);

    // The folder must exist before the run, since run_program changes into it and exits with 127
    // if it cannot. Its two capture files there are removed before files_below looks.
    fs::create_directories(scratch.path() / "out");
    Ran extracted = run_program(setup.string(), {}, scratch.path() / "out");
    // The stub's exit status is expected to be the number of files, 16 here, not 0. The remainder
    // is taken because a process passes on only the low 8 bits.
    EXPECT_EQ(extracted.status, static_cast<int>(expected.size() % 256)) << extracted.out;
    // Comparing inside EXPECT_TRUE makes a failure print the level rather than megabytes of file
    // contents.
    EXPECT_TRUE(files_below(scratch.path() / "out") == expected) << "level " << level;
  }
}

TEST(SfxpackCli, SameInputsGiveTheSameBytes) {
  ScratchFolder scratch;
  make_random_tree(scratch.path() / "in", 7);
  write_file(scratch.path() / "stub", marker_stub("stub"));
  for (const char* out : {"A.EXE", "B.EXE"})
    ASSERT_EQ(
        run_program(kSfxpack, {"create", "-o", out, "--stub", "stub", "-6", "in"}, scratch.path())
            .status,
        0);
  std::string a = slurp(scratch.path() / "A.EXE"), b = slurp(scratch.path() / "B.EXE");
  ASSERT_EQ(a.size(), b.size());
  // The 4 is the length of the "stub" prefix and the 16 that of the SELFEXTRACT-NAME marker, so
  // the name starts at offset 20.
  size_t field = 4 + 16;  // builtin_name differs by the output's own name
  // The field is 13 bytes: 5 of name and 8 zeros here. The explicit length is needed, as a string
  // built from the literal alone would stop at the first zero.
  EXPECT_EQ(a.substr(field, 13), std::string("A.EXE\0\0\0\0\0\0\0\0", 13));
  // A.EXE and B.EXE differ in their first letter only, so this one byte makes the two files equal
  // unless something else varies.
  b[field] = 'A';
  EXPECT_TRUE(a == b);
}

TEST(SfxpackCli, RefusesBeforeWritingAndNamesTheFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;  // makes in/ as the case needs
    std::vector<std::string> extra_args;
    std::string message;  // a piece of stderr
  };
  // Most cases care only about the name, so three bytes of 'x' do.
  auto file = [](const fs::path& p, size_t n = 3) { write_file(p, std::vector<uint8_t>(n, 'x')); };
  const Case cases[] = {
      {"long name",
       [&](const fs::path& in) { file(in / "toolongname.txt"); },
       {},
       "toolongname.txt: cannot be stored as a DOS 8.3 name (more than 8 characters"},
      {"two dots", [&](const fs::path& in) { file(in / "a.b.c"); }, {}, "a.b.c: cannot be stored"},
      {"byte above 0x60",
       [&](const fs::path& in) { file(in / "x{y"); },
       {},
       "outside 0x21 to 0x60"},
      {"space", [&](const fs::path& in) { file(in / "a b"); }, {}, "a b: cannot be stored"},
      {"wildcard", [&](const fs::path& in) { file(in / "a*b"); }, {}, "'*' is not allowed"},
      {"folded clash",
       [&](const fs::path& in) {
         // This case needs a case-sensitive file system; elsewhere the second write would replace
         // the first and nothing would clash.
         file(in / "a.txt");
         file(in / "A.TXT");
       },
       {},
       "both become A.TXT"},
      {"bad folder name",
       [&](const fs::path& in) { file(in / "long folder name" / "x"); },
       {},
       "long folder name: cannot be stored"},
      {"missing input", [&](const fs::path&) {}, {"nothere"}, "nothere: no such file or folder"},
      {"fifo",
       [&](const fs::path& in) { mkfifo((in / "pipe").c_str(), 0644); },
       {},
       "pipe: a special file"},
      {"link out of the tree",
       [&](const fs::path& in) { fs::create_symlink("/etc/hostname", in / "link"); },
       {},
       "link: symbolic link leads out of the input folder"},
      {"4 GiB file",
       [&](const fs::path& in) {
         // 2^32 is one byte more than a 32-bit size can hold, so this is the smallest file that
         // must be refused.
         file(in / "big", 0);
         fs::resize_file(in / "big", uint64_t{1} << 32);  // sparse
       },
       {},
       "big: 4294967296 bytes; a packed file holds at most 4,294,967,295"},
      {"output exists",
       [&](const fs::path& in) {
         // A valid input leaves the existing output as the only reason to refuse.
         file(in / "X");
         file(in.parent_path() / "OUT.EXE", 1);
       },
       {},
       "OUT.EXE: already exists; use --force"},
      {"stub without marker",
       [&](const fs::path& in) {
         file(in / "X");
         file(in.parent_path() / "stub", 100);
       },
       {"--stub", "stub"},
       "stub: the stub holds no SELFEXTRACT-NAME marker"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    fs::path in = scratch.path() / "in";
    // The folder is made first because mkfifo and create_symlink do not create parents.
    fs::create_directories(in);
    c.prepare(in);
    // Taken after prepare and before the run, so the "output exists" case is not blamed for its
    // own OUT.EXE.
    bool output_existed = fs::exists(scratch.path() / "OUT.EXE");
    std::vector<std::string> args = {"create", "-o", "OUT.EXE", "--level", "1"};
    // A stub that prepare wrote is kept; overwriting it would give the "stub without marker" case
    // a valid one.
    if (!fs::exists(scratch.path() / "stub")) {
      write_file(scratch.path() / "stub", marker_stub(""));
    }
    if (std::find(c.extra_args.begin(), c.extra_args.end(), "--stub") == c.extra_args.end()) {
      args.push_back("--stub");
      args.push_back("stub");
    }
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    // The label steers the run here: renaming "missing input" would add the empty folder in to
    // that case's arguments.
    if (std::string(c.what) != "missing input") args.push_back("in");
    Ran ran = run_program(kSfxpack, args, scratch.path());
    // Status 1 also shows that sfxpack really ran, since run_program gives 127 when it cannot be
    // started and -1 on an abnormal end.
    EXPECT_EQ(ran.status, 1) << c.what;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << c.what << ": " << ran.err;
    if (!output_existed) {
      EXPECT_FALSE(fs::exists(scratch.path() / "OUT.EXE")) << c.what;
    }
    // No entry with .sfxpack- in its name may remain, even in the case where the output already
    // existed.
    for (const auto& entry : fs::directory_iterator(scratch.path()))
      EXPECT_EQ(entry.path().filename().string().find(".sfxpack-"), std::string::npos) << c.what;
  }
}

TEST(SfxpackCli, MangleMakesUniqueShortNamesAndReportsThem) {
  ScratchFolder scratch;
  fs::path in = scratch.path() / "in";
  for (const char* name :
       {"readme.txt", "Long File Name.text", "long file name.txt", "a.b.c", "README.TXT"})
    write_file(in / name, {'1'});
  write_file(in / "a folder with spaces" / "x", {'2'});
  write_file(scratch.path() / "stub", marker_stub(""));
  Ran ran = run_program(kSfxpack, {"create", "-o", "M.EXE", "--stub", "stub", "--mangle", "in"},
                        scratch.path());
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Mangled names stay within 0x21 to 0x60, so '_' marks them; README.TXT keeps its name.
  EXPECT_NE(ran.err.find("Long File Name.text -> LONGFI_1.TEX"), std::string::npos) << ran.err;
  // Both long names shorten to LONGFI, yet both get _1: uniqueness is judged on the whole name,
  // and .TEX and .TXT already differ.
  EXPECT_NE(ran.err.find("long file name.txt -> LONGFI_1.TXT"), std::string::npos) << ran.err;
  // Only the last dot separates the extension; the earlier one is dropped, which joins a and b.
  EXPECT_NE(ran.err.find("a.b.c -> AB_1.C"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("readme.txt -> README_1.TXT"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("a folder with spaces -> AFOLDE_1"), std::string::npos) << ran.err;
  Ran tested = run_program(kSfxpack, {"test", "M.EXE"}, scratch.path());
  EXPECT_EQ(tested.status, 0) << tested.err;
  Ran listed = run_program(kSfxpack, {"list", "M.EXE"}, scratch.path());
  EXPECT_NE(listed.out.find("AFOLDE_1\\X"), std::string::npos) << listed.out;
}

TEST(SfxpackCli, WarnsWhenALongPathLeavesLittleRoomForTheDestination) {
  ScratchFolder scratch;
  fs::path deep =
      scratch.path() / "in" / "AAAAAAAA" / "BBBBBBBB" / "CCCCCCCC" / "DDDDDDDD" / "EEEEEEEE";
  write_file(deep / "FILENAME.TXT", {'x'});               // 5 * 9 + 12 = 57 characters: room for 22
  write_file(deep / "FFFFFFFF" / "FILENAME.TXT", {'x'});  // 66: room for 13
  write_file(scratch.path() / "stub", marker_stub(""));
  Ran ran =
      run_program(kSfxpack, {"create", "-o", "W.EXE", "--stub", "stub", "in"}, scratch.path());
  EXPECT_EQ(ran.status, 0);
  // The shorter path leaves 79 - 57 = 22 characters and must not be named. The search text cannot
  // match the longer path, where FFFFFFFF stands between the two parts. A cut-off anywhere between
  // 13 and 22 would pass.
  EXPECT_EQ(ran.err.find("EEEEEEEE\\FILENAME.TXT"), std::string::npos) << ran.err;
  EXPECT_NE(
      ran.err.find("FFFFFFFF\\FILENAME.TXT takes 66 of the stub's 79 path characters, leaving 13"),
      std::string::npos)
      << ran.err;
}

}  // namespace
}  // namespace sfx
