// `sfxpack create` on real trees: what the format drops, said once; every blocker of a run in
// one report whose options get past it; --exclude; files with the same bytes stored once; and
// volumes, each complete on its own and together holding every file once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_files.h"
#include "packer/files/exclude_patterns.h"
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

const std::string kSfxpack = SFXPACK_PATH;
const std::string kHostStub = SELFEXTRACT_STUB_PATH;

std::string text_of(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

uint32_t be32_at(const std::string& bytes, size_t at) {
  uint32_t n = 0;
  for (size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<uint8_t>(bytes[at + i]);
  return n;
}

// Each entry's path (directory_name + name) and block_offset, read from the file's bytes.
std::map<std::string, uint32_t> block_offsets(const std::string& file) {
  size_t header = be32_at(file, file.size() - 4);
  size_t end = header + (static_cast<uint8_t>(file[header + 4]) << 8 |
                         static_cast<uint8_t>(file[header + 5]));
  std::map<std::string, uint32_t> offsets;
  for (size_t record = header + 8; record < end;) {
    std::string directory = file.c_str() + record + 2;
    size_t at = record + 2 + directory.size() + 1;
    while (file[at] != 0) {
      std::string name = file.c_str() + at;
      at += name.size() + 1;
      offsets[directory + name] = be32_at(file, at);
      at += 4;
    }
    record =
        header + (static_cast<uint8_t>(file[record]) << 8 | static_cast<uint8_t>(file[record + 1]));
  }
  return offsets;
}

// The host stub's builtin_name: the 13 bytes behind its marker, up to the first NUL.
std::string builtin_name(const std::string& file) {
  size_t field = file.find("SELFEXTRACT-NAME") + 16;
  return file.substr(field, file.find('\0', field) - field);
}

// The tree below root as the stub writes it: paths upper-cased, as the archive stores them.
std::map<std::string, std::string> upper_case_tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto& [path, contents] : files_below(root)) {
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tree[upper] = contents;
  }
  return tree;
}

class CreateTree : public ::testing::Test {
 protected:
  void SetUp() override { write_file(root() / "stub", marker_stub("")); }
  const fs::path& root() const { return scratch_.path(); }
  fs::path in() const { return root() / "in"; }
  Ran sfxpack(const std::vector<std::string>& args) { return run_program(kSfxpack, args, root()); }
  // create with the marker stub (unless args name one) at level 1.
  Ran create(std::vector<std::string> args) {
    args.insert(args.begin(), {"create", "-1"});
    if (std::find(args.begin(), args.end(), "--stub") == args.end())
      args.insert(args.begin() + 1, {"--stub", "stub"});
    return sfxpack(args);
  }
  void file(const fs::path& path, std::string_view bytes, fs::perms mode = fs::perms(0644)) {
    write_file(path, bytes);
    fs::permissions(path, mode);
  }

 private:
  ScratchFolder scratch_;
};

// ---- What the format drops

TEST_F(CreateTree, WhatTheFormatDropsIsSaidOnceAndNamedWithVerbose) {
  file(in() / "plain.txt", "p");
  file(in() / "secret.key", "s", fs::perms(0600));
  file(in() / "run.sh", "r", fs::perms(0755));
  file(in() / "tool", "t", fs::perms(0700));
  file(in() / "private" / "inner.txt", "i");
  fs::permissions(in() / "private", fs::perms(0700));
  fs::create_symlink("plain.txt", in() / "link.txt");
  fs::create_hard_link(in() / "plain.txt", in() / "hard.txt");
  const std::string summary =
      "sfxpack: dropped, as the format keeps no modes, times or links: 2 private files and 1 "
      "private folder come out readable by others; 2 files lose their exec bits; 1 symbolic link "
      "and 1 hard link are packed as copies; all 7 files lose their times";

  Ran plain = create({"-o", "A.EXE", "in"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, summary + "; -v names them\n");

  Ran verbose = create({"-o", "B.EXE", "-v", "in"});
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  std::string real_plain = fs::canonical(in() / "plain.txt").string();
  EXPECT_EQ(verbose.err, summary + "\n" +
                             "sfxpack: in/secret.key: mode 600, private: comes out readable by "
                             "others\n"
                             "sfxpack: in/tool: mode 700, private: comes out readable by others "
                             "and without its exec bits\n"
                             "sfxpack: in/private: folder of mode 700, private: comes out "
                             "readable by others\n"
                             "sfxpack: in/link.txt: symbolic link to " +
                             real_plain +
                             ": packed as a copy\n"
                             "sfxpack: in/plain.txt: hard link of in/hard.txt: packed as a copy\n"
                             "sfxpack: in/run.sh: mode 755: comes out without its exec bits\n");

  EXPECT_EQ(create({"-o", "C.EXE", "-q", "in"}).err, "");

  // A tree that loses nothing but its times is quiet, unless asked.
  fs::remove_all(in());
  file(in() / "only.txt", "o");
  EXPECT_EQ(create({"-o", "D.EXE", "in"}).err, "");
  EXPECT_EQ(create({"-o", "E.EXE", "-v", "in"}).err,
            "sfxpack: dropped, as the format keeps no modes, times or links: the file loses its "
            "times\n");
}

// ---- Every blocker at once

// A link out, a link nowhere, a folder name and a name below it that cannot be stored, a pipe
// below that, and 126 nested folders whose records pass 65,535 bytes, sent to standard output,
// which takes one file only: one run says it all, and the options it names, with a named output,
// get the same tree through.
TEST_F(CreateTree, EveryBlockerOfARunIsReportedAtOnceWithTheWaysPast) {
  write_file(root() / "outside.txt", "o");
  fs::create_directories(in());
  fs::create_symlink("../outside.txt", in() / "out");
  fs::create_symlink("nothing", in() / "dangling");
  file(in() / "Long Folder Name" / "bad name.txt", "b");
  ASSERT_EQ(mkfifo((in() / "Long Folder Name" / "pipe").c_str(), 0644), 0);
  fs::path deep = in() / "DEEP";
  for (int level = 0; level < 125; ++level) deep /= "AAAAAAAA";
  file(deep / "END.TXT", "end");

  Ran refused = create({"-o", "-", "in"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  std::string real_in = fs::canonical(in()).string();
  const std::string expected_tail =
      "sfxpack: nothing was written: 2 links, 2 names, 1 special file and the directory's size "
      "stop this run\n"
      "sfxpack: ways past them: --links=skip or --links=follow for the links; --mangle for the "
      "names; --exclude PATTERN for the special files; a named -o OUTPUT (written as volumes) for "
      "the directory's size\n";
  const std::vector<std::string> lines = {
      "sfxpack: in/dangling: symbolic link leads nowhere",
      "sfxpack: in/out: symbolic link leads out of the input folder " + real_in,
      "sfxpack: in/Long Folder Name: cannot be stored as a DOS 8.3 name",
      "sfxpack: in/Long Folder Name/bad name.txt: cannot be stored as a DOS 8.3 name",
      "sfxpack: in/Long Folder Name/pipe: a special file (device, pipe or socket) cannot be packed",
      "sfxpack: the directory needs 72,063 header bytes for 2 files in 128 folders; one "
      "self-extracting file holds at most 65,535, and -o - writes one\n"};
  size_t at = 0;
  for (const std::string& line : lines) {
    at = refused.err.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << refused.err;
  }
  EXPECT_EQ(refused.err.substr(refused.err.size() - expected_tail.size()), expected_tail);

  Ran packed = create({"-o", "A.EXE", "--links=skip", "--mangle", "--exclude", "pipe", "-q", "in"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // The directory took two volumes, which sfxpack extract writes out (the deepest path is longer
  // than the stub could compose, but not sfxpack's limit).
  for (const char* volume : {"A.EXE", "A2.EXE"}) {
    Ran extracted = sfxpack({"extract", volume, "out"});
    EXPECT_EQ(extracted.status, 0) << volume << ": " << extracted.err;
  }
  EXPECT_FALSE(fs::exists(root() / "A3.EXE"));
  EXPECT_EQ(files_below(root() / "out").size(), 2u);  // END.TXT and the mangled bad name
}

// ---- --exclude

TEST(ExcludePatterns, MatchNamesAtEveryLevelOrWholePathsAndFoldersOnlyWithASlash) {
  struct Case {
    const char* pattern;
    const char* path;
    bool folder;
    bool excluded;
  } cases[] = {
      {"*.o", "a.o", false, true},
      {"*.o", "src/deep/b.o", false, true},  // a name at any level
      {"*.o", "src/b.c", false, false},
      {"*.o", ".o", false, true},  // '*' takes a leading dot too
      {"b?.c", "src/b1.c", false, true},
      {"b?.c", "src/b12.c", false, false},
      {"[ab].txt", "x/a.txt", false, true},
      {"[!ab].txt", "x/a.txt", false, false},
      {"\\*", "*", false, true},  // a backslash takes the next character as it is
      {"\\*", "x", false, false},
      {"docs/old", "docs/old", true, true},  // with a '/': the whole path below the input
      {"docs/old", "x/docs/old", true, false},
      {"src/*/test.c", "src/a/test.c", false, true},
      {"src/*/test.c", "src/a/b/test.c", false, false},  // '*' never takes a '/'
      {"/build", "build", true, true},
      {"/build", "src/build", true, false},
      {"cache/", "cache", true, true},  // a trailing '/': folders only
      {"cache/", "cache", false, false},
      {"cache/", "sub/cache", true, true},
      {"Makefile", "makefile", false, false},  // case-sensitive, as host names are
  };
  for (const Case& c : cases) {
    ExcludePatterns patterns({c.pattern});
    EXPECT_EQ(patterns.excludes(c.path, [&] { return c.folder; }), c.excluded)
        << c.pattern << " " << c.path << (c.folder ? "/" : "");
  }
}

// What is left out is never scanned: a pipe or a bad name there stops nothing.
TEST_F(CreateTree, ExcludedFilesAndFoldersAreLeftOutWholeAndNamedWithVerbose) {
  for (const char* path :
       {"a.o", "src/b.o", "src/keep.c", "docs/old/x.txt", "docs/new.txt", "build/out.txt",
        "src/build/y.c", "cache", "sub/cache/z.txt", "docs/old/bad name.txt"})
    file(in() / path, path);
  ASSERT_EQ(mkfifo((in() / "pipe").c_str(), 0644), 0);
  Ran ran = create({"-o", "X.EXE", "-v", "--name-map", "map.txt", "--exclude", "*.o",
                    "--exclude=docs/old", "--exclude", "/build", "--exclude", "cache/", "--exclude",
                    "pipe", "in"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(slurp(root() / "map.txt"),
            "cache\tCACHE\n"
            "docs/new.txt\tDOCS\\NEW.TXT\n"
            "src/keep.c\tSRC\\KEEP.C\n"
            "src/build/y.c\tSRC\\BUILD\\Y.C\n");
  for (const char* left_out :
       {"in/a.o", "in/build", "in/docs/old", "in/pipe", "in/src/b.o", "in/sub/cache"})
    EXPECT_NE(ran.err.find(std::string("sfxpack: left out by --exclude: ") + left_out + "\n"),
              std::string::npos)
        << left_out << "\n"
        << ran.err;
}

// ---- Identical files

TEST_F(CreateTree, FilesWithTheSameBytesShareOneBlockAndComeOutWhole) {
  std::string text = text_of(testing::text_like(20000, 3));
  std::string other = text;
  other.back() ^= 1;  // the same size, another file
  file(in() / "a" / "one.txt", text);
  file(in() / "b" / "two.txt", text);
  fs::create_directories(in() / "c");
  fs::create_hard_link(in() / "a" / "one.txt", in() / "c" / "three.txt");
  file(in() / "d" / "other.txt", other);
  file(in() / "e1", "");
  file(in() / "e2", "");
  // Two files too large for method 1 (sparse, so cheap), stored once all the same.
  for (const char* big : {"big1.dat", "big2.dat"}) {
    file(in() / big, "");
    fs::resize_file(in() / big, 8421121);
  }
  Ran packed = create({"-o", "SAME.EXE", "--stub", kHostStub, "in"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::string archive = slurp(root() / "SAME.EXE");
  std::map<std::string, uint32_t> at = block_offsets(archive);
  ASSERT_EQ(at.size(), 8u);
  EXPECT_EQ(at["A\\ONE.TXT"], at["B\\TWO.TXT"]);
  EXPECT_EQ(at["A\\ONE.TXT"], at["C\\THREE.TXT"]);
  EXPECT_NE(at["A\\ONE.TXT"], at["D\\OTHER.TXT"]);
  EXPECT_EQ(at["E1"], at["E2"]);
  EXPECT_EQ(at["BIG1.DAT"], at["BIG2.DAT"]);
  EXPECT_LT(archive.size(), fs::file_size(kHostStub) + 8421121u + 100000u);  // its bytes once

  Ran tested = sfxpack({"test", "SAME.EXE"});
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_NE(tested.out.find(" (7 entries share 3 blocks: files with the same bytes, stored once)"),
            std::string::npos)
      << tested.out;
  std::map<std::string, std::string> expected = upper_case_tree(in());
  fs::create_directories(root() / "run");
  Ran ran = run_program((root() / "SAME.EXE").string(), {}, root() / "run");
  EXPECT_EQ(ran.status, 8) << ran.out;
  EXPECT_TRUE(files_below(root() / "run") == expected);
  ASSERT_EQ(sfxpack({"extract", "SAME.EXE", "unpacked"}).status, 0);
  EXPECT_TRUE(files_below(root() / "unpacked") == expected);
}

// ---- Volumes

// Incompressible files in folders, in volumes with room for 67,384 bytes beside the host stub
// (100 KiB in all for the stub of the usual build): each volume within the size, with its own
// name as builtin_name, extracts alone by running it and with sfxpack extract; together they
// hold every file once; the same inputs give the same volumes.
TEST_F(CreateTree, VolumesAreEachCompleteAndTogetherHoldEveryFileOnce) {
  struct Input {
    const char* path;
    size_t size;
  } inputs[] = {{"r.bin", 20000},      {"a/a1.bin", 30000},   {"a/a2.bin", 30000},
                {"a/a3.bin", 30000},   {"b/b1.bin", 45000},   {"b/b2.bin", 45000},
                {"b/c/c1.bin", 10000}, {"b/c/a1.bin", 30000}, {"z.txt", 1}};
  uint32_t seed = 1;
  for (const Input& input : inputs)
    file(in() / input.path, text_of(testing::random_bytes(input.size, seed++)));
  file(in() / "b" / "c" / "a1.bin", slurp(in() / "a" / "a1.bin"));  // shared across volumes
  const uint64_t volume_size = fs::file_size(kHostStub) + 67384;
  std::vector<std::string> args = {"-o",         "SETUP.EXE",     "--stub",
                                   kHostStub,    "--volume-size", std::to_string(volume_size),
                                   "--name-map", "map.txt",       "in"};
  Ran packed = create(args);
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::vector<std::string> volumes;
  for (int n = 1;
       fs::exists(root() / (n == 1 ? "SETUP.EXE" : "SETUP" + std::to_string(n) + ".EXE")); ++n)
    volumes.push_back(n == 1 ? "SETUP.EXE" : "SETUP" + std::to_string(n) + ".EXE");
  ASSERT_GE(volumes.size(), 3u);

  std::map<std::string, std::string> expected = upper_case_tree(in()), together;
  size_t files = 0;
  for (size_t v = 0; v < volumes.size(); ++v) {
    SCOPED_TRACE(volumes[v]);
    std::string bytes = slurp(root() / volumes[v]);
    EXPECT_LE(bytes.size(), volume_size);
    EXPECT_EQ(builtin_name(bytes), volumes[v]);
    EXPECT_NE(packed.err.find("sfxpack: " + volumes[v] + ": volume " + std::to_string(v + 1) +
                              " of " + std::to_string(volumes.size()) + ", "),
              std::string::npos)
        << packed.err;
    fs::path run = root() / ("run" + std::to_string(v));
    fs::create_directories(run);
    Ran ran = run_program((root() / volumes[v]).string(), {}, run);
    std::map<std::string, std::string> alone = files_below(run);
    EXPECT_EQ(ran.status, static_cast<int>(alone.size())) << ran.out;
    EXPECT_GT(alone.size(), 0u);
    files += alone.size();
    for (const auto& [path, contents] : alone) {
      EXPECT_EQ(expected.at(path), contents) << path;
      together[path] = contents;
    }
    ASSERT_EQ(sfxpack({"extract", volumes[v], "plain"}).status, 0);
  }
  EXPECT_EQ(files, expected.size()) << "every file in exactly one volume";
  EXPECT_TRUE(together == expected);
  EXPECT_TRUE(files_below(root() / "plain") == expected);
  // One map for the set: its lines name the files of all the volumes, given in one run.
  std::vector<std::string> named = {"extract", "--name-map", "map.txt", "-d", "named"};
  named.insert(named.end(), volumes.begin(), volumes.end());
  Ran set = sfxpack(named);
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_TRUE(files_below(root() / "named") == files_below(in())) << "one map for the set";

  std::vector<std::string> first;
  for (const std::string& volume : volumes) first.push_back(slurp(root() / volume));
  args.insert(args.begin(), "--force");
  ASSERT_EQ(create(args).status, 0);
  for (size_t v = 0; v < volumes.size(); ++v)
    EXPECT_TRUE(slurp(root() / volumes[v]) == first[v]) << volumes[v];

  // A smaller set leaves the older volumes behind it alone, and says so for the first of them.
  Ran one =
      create({"--force", "-o", "SETUP.EXE", "--stub", kHostStub, "--volume-size", "1G", "in"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.err.find("sfxpack: SETUP.EXE: volume 1 of 1, 9 files, "), std::string::npos)
      << one.err;
  EXPECT_NE(one.err.find("sfxpack: warning: SETUP2.EXE is no volume of this set; it was left as "
                         "it is\n"),
            std::string::npos)
      << one.err;
}

// 3,853 files whose entries take 17 header bytes each and 2 that take 11: with the archive's
// header and the root's record, 65,535 bytes, which one file holds. With one name a byte longer
// the tree is written as two volumes without being asked, and says so once; the host stub
// extracts each alone, and together they hold every file once. Level 0, as compressing thousands
// of tiny files is slow under the sanitizers and beside the point here.
TEST_F(CreateTree, ADirectoryPast65535BytesIsWrittenAsVolumesWithoutAnOption) {
  for (int i = 0; i < 3853; ++i) {
    std::string name = std::to_string(10000000 + i) + ".TXT";
    file(in() / name, name);
  }
  file(in() / "A1.TXT", "a1");
  file(in() / "A2.TXT", "a2");
  Ran fits = create({"-0", "-o", "SETUP.EXE", "--stub", kHostStub, "in"});
  ASSERT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.err, "");
  EXPECT_FALSE(fs::exists(root() / "SETUP2.EXE"));

  fs::rename(in() / "A2.TXT", in() / "A2X.TXT");
  Ran split = create({"-0", "--force", "-o", "SETUP.EXE", "--stub", kHostStub, "in"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.err.substr(0, split.err.find('\n') + 1),
            "sfxpack: the directory needs 65,536 header bytes for 3,855 files in 1 folder, more "
            "than the 65,535 one self-extracting file holds: written as 2 volumes, SETUP.EXE and "
            "SETUP2.EXE\n");
  EXPECT_FALSE(fs::exists(root() / "SETUP3.EXE"));
  std::map<std::string, std::string> expected = upper_case_tree(in()), together;
  size_t files = 0;
  for (const char* volume : {"SETUP.EXE", "SETUP2.EXE"}) {
    fs::path run = root() / (std::string("run-") + volume);
    fs::create_directories(run);
    run_program((root() / volume).string(), {}, run);
    std::map<std::string, std::string> alone = files_below(run);
    EXPECT_GT(alone.size(), 0u) << volume;
    files += alone.size();
    together.insert(alone.begin(), alone.end());
  }
  EXPECT_EQ(files, expected.size()) << "every file in exactly one volume";
  EXPECT_TRUE(together == expected);

  Ran quiet = create({"-0", "--force", "-q", "-o", "SETUP.EXE", "--stub", kHostStub, "in"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// A file that no volume can hold is refused: before packing when its block is stored anyway,
// once packed otherwise; nothing is written either way.
TEST_F(CreateTree, AFileTooLargeForAVolumeIsRefused) {
  file(in() / "small.txt", "s");
  file(in() / "sub" / "big.bin", text_of(testing::random_bytes(200000, 9)));
  struct Case {
    const char* level;
    const char* message;
  } cases[] = {
      {"-0",
       "in/sub/big.bin: its block takes 200,008 bytes stored, so a volume of it alone would "
       "take 200,073 bytes; a volume takes at most 102,400"},
      {"-1",
       "in/sub/big.bin: its block takes 200,008 bytes packed, so a volume of it alone would "
       "take 200,073 bytes; a volume takes at most 102,400"},
  };
  for (const Case& c : cases) {
    Ran ran = create({c.level, "-o", "V.EXE", "--volume-size", "100K", "in"});
    EXPECT_EQ(ran.status, 1) << c.level;
    EXPECT_NE(ran.err.find("sfxpack: " + std::string(c.message) + "\n"), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("sfxpack: nothing was written: 1 file too large for a volume stops "
                           "this run\nsfxpack: ways past them: a larger --volume-size for the "
                           "files too large for a volume\n"),
              std::string::npos)
        << ran.err;
    for (const auto& entry : fs::directory_iterator(root()))
      EXPECT_TRUE(entry.path().filename() == "stub" || entry.path().filename() == "in")
          << entry.path();
  }

  // Without --volume-size a volume may take all that one self-extracting file can address; a
  // stored file that passes it beside the stub is refused before anything is read.
  fs::remove(in() / "sub" / "big.bin");
  file(in() / "sub" / "huge.bin", "");
  fs::resize_file(in() / "sub" / "huge.bin", UINT32_MAX);  // sparse
  Ran ran = create({"-o", "V.EXE", "in"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("sfxpack: in/sub/huge.bin: its block takes 4,294,967,303 bytes stored, "
                         "so a volume of it alone would take 4,294,967,369 bytes; a volume takes "
                         "at most 4,294,967,295\n"
                         "sfxpack: nothing was written: 1 file too large for a volume stops "
                         "this run\nsfxpack: ways past them: --exclude PATTERN for the files too "
                         "large for a volume\n"),
            std::string::npos)
      << ran.err;
  EXPECT_FALSE(fs::exists(root() / "V.EXE"));
}

}  // namespace
}  // namespace sfx
