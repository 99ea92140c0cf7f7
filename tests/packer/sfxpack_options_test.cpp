// The options of `sfxpack create` for everyday trees: the name map, what becomes of links, quiet
// runs, standard output, files too large to compress, the stubs by name, and list's totals.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_files.h"
#include "run_program.h"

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

// A scratch folder with a stub that is nothing but the builtin_name field, and in/ to pack.
class CreateOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root() / "stub", marker_stub(""));
    fs::create_directories(in());
  }
  const fs::path& root() const { return scratch_.path(); }
  fs::path in() const { return root() / "in"; }

  Ran create(std::vector<std::string> args) {
    args.insert(args.begin(), {"create", "--stub", "stub", "-1"});
    return run_program(kSfxpack, args, root());
  }
  Ran list(const std::string& file) { return run_program(kSfxpack, {"list", file}, root()); }

 private:
  ScratchFolder scratch_;
};

TEST_F(CreateOptions, NameMapListsEveryFileInArchiveOrder) {
  write_file(in() / "README.TXT", "r");
  write_file(in() / "Long Name.text", "l");
  write_file(in() / "docs" / "a.txt", "a");
  write_file(in() / "a folder" / "Deep.Name.c", "d");
  write_file(root() / "single file.txt", "s");  // a file argument goes into the root
  Ran ran = create({"-o", "M.EXE", "--mangle", "--name-map", "map.txt", "in", "single file.txt"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(slurp(root() / "map.txt"),
            "Long Name.text\tLONGNA_1.TEX\n"
            "README.TXT\tREADME.TXT\n"
            "single file.txt\tSINGLE_1.TXT\n"
            "a folder/Deep.Name.c\tAFOLDE_1\\DEEPNA_1.C\n"
            "docs/a.txt\tDOCS\\A.TXT\n");
}

// What create writes, extract reads: the original tree comes back under its own names.
TEST_F(CreateOptions, NameMapGivesExtractTheOriginalNames) {
  std::map<std::string, std::string> tree = {{"Read Me.markdown", "r"},
                                             {"README.TXT", "R"},
                                             {"docs/a.txt", "a"},
                                             {"Long Folder/Deeper Folder/x.tar.gz", "x"},
                                             {"Long Folder/plain.c", "p"}};
  for (const auto& [path, bytes] : tree) write_file(in() / path, bytes);
  ASSERT_EQ(create({"-o", "M.EXE", "--mangle", "--name-map", "map.txt", "in"}).status, 0);
  Ran extracted =
      run_program(kSfxpack, {"extract", "--name-map", "map.txt", "M.EXE", "out"}, root());
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(files_below(root() / "out"), tree);
}

TEST_F(CreateOptions, NameMapRefusesNamesItCannotCarryBeforeWritingAnything) {
  for (const char* name : {"tab\there", "line\nfeed"}) {
    fs::remove_all(in());
    fs::remove(root() / "M.EXE");
    write_file(in() / name, "x");
    Ran ran = create({"-o", "M.EXE", "--mangle", "--name-map", "map.txt", "in"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("holds a TAB or a line feed"), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(root() / "M.EXE"));
    EXPECT_FALSE(fs::exists(root() / "map.txt"));
    // Without a map the same name is only mangled.
    EXPECT_EQ(create({"-o", "M.EXE", "--force", "--mangle", "in"}).status, 0);
  }
  // The map is an output too: it never overwrites an input.
  write_file(in() / "KEEP.TXT", "keep");
  Ran over_input =
      create({"-o", "N.EXE", "--force", "--mangle", "--name-map", "in/KEEP.TXT", "in"});
  EXPECT_EQ(over_input.status, 1);
  EXPECT_NE(over_input.err.find("is one of the input files"), std::string::npos) << over_input.err;
  EXPECT_EQ(slurp(in() / "KEEP.TXT"), "keep");
}

// One link of each awkward kind, alone in in/, under each rule.
TEST_F(CreateOptions, LinksThatLeaveTheFolderFollowTheRule) {
  write_file(root() / "outside.txt", "outside");
  struct Case {
    const char* link;
    const char* target;
    const char* rule;
    int status;
    const char* err;     // a piece of stderr ("" for none at all)
    const char* listed;  // a piece of the listing when it succeeds
  };
  const Case cases[] = {
      {"out", "../outside.txt", "", 1, "out: symbolic link leads out of the input folder", ""},
      {"out", "../outside.txt", "--links=refuse", 1, "--links=skip or --links=follow for the links",
       ""},
      {"out", "../outside.txt", "--links=skip", 0, "skipped in/out: symbolic link leads out", ""},
      {"out", "../outside.txt", "--links=follow", 0, "1 symbolic link is packed as a copy",
       "OUT\n"},
      {"dangling", "nothing", "", 1, "dangling: symbolic link leads nowhere", ""},
      {"dangling", "nothing", "--links=follow", 1, "leads nowhere", ""},
      {"dangling", "nothing", "--links=refuse", 1, "ways past them: --links=skip for the links",
       ""},
      {"dangling", "nothing", "--links=skip", 0, "skipped in/dangling", ""},
      {"loop", ".", "", 1, "loop: symbolic link leads back into a folder that holds it", ""},
      {"loop", ".", "--links=follow", 1, "leads back into a folder that holds it", ""},
      {"loop", ".", "--links=skip", 0, "skipped in/loop", ""},
      // Out to a folder that holds the input folder: followed, it must not walk in/ again.
      {"up", "..", "--links=follow", 1, "leads back into a folder that holds it", ""},
  };
  write_file(in() / "KEEP.TXT", "k");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " " + c.rule);
    for (const char* name : {"out", "dangling", "loop", "up"}) fs::remove(in() / name);
    fs::create_symlink(c.target, in() / c.link);
    std::vector<std::string> args = {"-o", "L.EXE", "--force", "in"};
    if (*c.rule) args.insert(args.begin(), c.rule);
    Ran ran = create(args);
    EXPECT_EQ(ran.status, c.status);
    if (*c.err)
      EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
    else
      EXPECT_EQ(ran.err, "");
    if (c.status != 0) continue;
    std::string listing = list("L.EXE").out;
    EXPECT_NE(listing.find("KEEP.TXT\n"), std::string::npos) << listing;
    if (*c.listed) {
      EXPECT_NE(listing.find(c.listed), std::string::npos) << listing;
    }
    EXPECT_NE(listing.find(*c.listed ? "2 files" : "1 file "), std::string::npos) << listing;
  }
  EXPECT_EQ(create({"-o", "L.EXE", "--links=sometimes", "in"}).status, 2);
}

TEST_F(CreateOptions, QuietKeepsOnlyErrors) {
  write_file(in() / "long name.txt", "x");
  write_file(in() / "AAAAAAAA" / "BBBBBBBB" / "CCCCCCCC" / "DDDDDDDD" / "EEEEEEEE" / "FFFFFFFF" /
                 "FILENAME.TXT",
             "x");  // 66 path characters: a warning without -q
  fs::create_symlink("/", in() / "root");
  std::vector<std::string> args = {"-o", "Q.EXE", "--mangle", "--links=skip", "in"};
  Ran loud = create(args);
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.err.find("long name.txt -> LONGNA_1.TXT"), std::string::npos) << loud.err;
  EXPECT_NE(loud.err.find("skipped in/root"), std::string::npos) << loud.err;
  EXPECT_NE(loud.err.find("warning: AAAAAAAA"), std::string::npos) << loud.err;

  args.insert(args.begin(), {"-q", "--force"});
  Ran quiet = create(args);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(slurp(root() / "Q.EXE").size() > 0);
  Ran tested = run_program(kSfxpack, {"test", "-q", "Q.EXE"}, root());
  EXPECT_EQ(tested.status, 0);
  EXPECT_EQ(tested.out + tested.err, "");

  Ran failing = create({"-q", "--mangle", "--links=skip", "-o", "R.EXE", "in", "missing"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_NE(failing.err.find("missing: no such file or folder"), std::string::npos) << failing.err;
}

// Method 1 holds at most 8,421,120 bytes: one byte more is stored, with a line that says so.
TEST_F(CreateOptions, FilesTooLargeToCompressAreStoredWithALineAndCountInTheTotals) {
  constexpr uint64_t kLimit = 8421120;
  for (auto [name, size] : {std::pair{"FITS.DAT", kLimit}, {"TOOBIG.DAT", kLimit + 1}}) {
    write_file(in() / name, "");
    fs::resize_file(in() / name, size);  // zeros, compressed in no time
  }
  Ran ran = create({"-o", "BIG.EXE", "in"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err,
            "sfxpack: in/TOOBIG.DAT: 8,421,121 bytes, more than the 8,421,120 that 256 method-1 "
            "chunks can hold; stored uncompressed\n");
  Ran listed = list("BIG.EXE");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("method-1    8421120"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("stored      8421121    8421129"), std::string::npos) << listed.out;
  // The totals: both files' bytes, the packed sizes of both blocks, one folder.
  size_t total = listed.out.rfind("\ntotal ");
  ASSERT_NE(total, std::string::npos) << listed.out;
  unsigned long long unpacked = 0, packed = 0;
  ASSERT_EQ(std::sscanf(listed.out.c_str() + total, "\ntotal %llu %llu", &unpacked, &packed), 2);
  EXPECT_EQ(unpacked, 2 * kLimit + 1);
  EXPECT_GT(packed, kLimit + 1 + 8);
  EXPECT_LT(packed, kLimit + 1 + 8 + 100000);
  EXPECT_NE(listed.out.find("2 files in 1 folder\n"), std::string::npos) << listed.out;

  Ran stored = create({"-o", "STORED.EXE", "--level", "0", "in"});
  EXPECT_EQ(stored.err, "");  // at level 0 every file is stored anyway
}

TEST_F(CreateOptions, StandardOutputGetsTheWholeFileWithAnEmptyBuiltinName) {
  write_file(in() / "A.TXT", std::string(5000, 'a'));
  write_file(in() / "SUB" / "B.TXT", "b");
  ASSERT_EQ(create({"-o", "NAMED.EXE", "in"}).status, 0);
  Ran ran = create({"-o", "-", "in"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::string named = slurp(root() / "NAMED.EXE");
  ASSERT_EQ(ran.out.size(), named.size());
  EXPECT_EQ(ran.out.substr(16, 13), std::string(13, '\0'));
  EXPECT_EQ(named.substr(16, 13), std::string("NAMED.EXE\0\0\0\0", 13));
  EXPECT_TRUE(ran.out.substr(29) == named.substr(29));
  for (const auto& entry : fs::directory_iterator(root()))
    EXPECT_EQ(entry.path().filename().string().find("sfxpack-"), std::string::npos);
  EXPECT_EQ(create({"-o", "-", "--name-map", "-", "in"}).status, 1);

  // Standard output closed: refused, rather than a success that wrote nowhere.
  Ran closed = run_program("/bin/sh",
                           {"-c", "exec \"$0\" create --stub stub -o - in >&-", kSfxpack}, root());
  EXPECT_EQ(closed.status, 1);
  EXPECT_NE(closed.err.find("standard output is closed"), std::string::npos) << closed.err;

  // Standard output sent into the input folder is an output among the inputs: refused, as -o is.
  Ran into_input = run_program(
      "/bin/sh", {"-c", "exec \"$0\" create --stub stub -o - in > in/SELF.EXE", kSfxpack}, root());
  EXPECT_EQ(into_input.status, 1);
  EXPECT_NE(into_input.err.find("standard output is one of the input files"), std::string::npos)
      << into_input.err;
  EXPECT_EQ(fs::file_size(root() / "in" / "SELF.EXE"), 0u);
}

// sfxpack finds the stubs by name beside itself once installed: PREFIX/bin holds sfxpack and
// selfextract, PREFIX/share/selfextract/ holds SELFEXT.EXE.
TEST_F(CreateOptions, StubsByNameInAnInstalledTree) {
  fs::path prefix = root() / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "selfextract");
  fs::copy_file(kSfxpack, prefix / "bin" / "sfxpack");
  write_file(in() / "A.TXT", "a");
  std::string installed = (prefix / "bin" / "sfxpack").string();
  auto create_with = [&](const std::string& stub) {
    std::vector<std::string> args = {"create", "--force", "-o", "S.EXE", "in"};
    if (!stub.empty()) args.insert(args.begin() + 1, {"--stub", stub});
    return run_program(installed, args, root());
  };
  fs::path built_dos_stub =
      fs::path(kSfxpack).parent_path().parent_path() / "dos8086" / "SELFEXT.EXE";
  if (fs::exists(built_dos_stub)) {  // from the build tree
    Ran ran = run_program(kSfxpack, {"create", "--stub", "dos", "-o", "D.EXE", "in"}, root());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(slurp(root() / "D.EXE").substr(0, 0x94), slurp(built_dos_stub).substr(0, 0x94));
  }
  for (const char* stub : {"", "host", "dos"}) {
    Ran missing = create_with(stub);
    EXPECT_EQ(missing.status, 1) << stub;
    EXPECT_NE(missing.err.find("give one with --stub PATH"), std::string::npos) << missing.err;
  }
  Ran dos_missing = create_with("dos");
  EXPECT_NE(dos_missing.err.find("share/selfextract/SELFEXT.EXE"), std::string::npos)
      << dos_missing.err;

  std::string host_stub = marker_stub("host");
  // A DOS stub: an MZ header whose builtin_name field lies at 0x94.
  std::string dos_stub = "MZ" + std::string(0x200 - 2, '\0');
  write_file(prefix / "bin" / "selfextract", host_stub);
  write_file(prefix / "share" / "selfextract" / "SELFEXT.EXE", dos_stub);
  for (auto [stub, expected] :
       {std::pair{"", &host_stub}, {"host", &host_stub}, {"dos", &dos_stub}}) {
    Ran ran = create_with(stub);
    ASSERT_EQ(ran.status, 0) << stub << ": " << ran.err;
    EXPECT_EQ(slurp(root() / "S.EXE").substr(0, 2), expected->substr(0, 2)) << stub;
  }
}

// The manual page keeps up with the program: every long option that --help names is described.
TEST(SfxpackManual, DescribesEveryOptionOfTheHelp) {
  ScratchFolder scratch;
  Ran help = run_program(kSfxpack, {"--help"}, scratch.path());
  ASSERT_EQ(help.status, 0);
  std::string manual = slurp(fs::path(SELFEXTRACT_MAN_DIR) / "sfxpack.1");
  ASSERT_FALSE(manual.empty());
  std::vector<std::string> options;
  for (size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
    size_t end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    options.push_back(help.out.substr(at + 2, end - at - 2));
  }
  EXPECT_GT(options.size(), 8u);
  for (const std::string& option : options) {
    std::string in_roff = "\\-\\-";
    for (char c : option) in_roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(in_roff), std::string::npos) << "--" << option;
  }
  for (const char* command : {"create", "list", "test", "extract"})
    EXPECT_NE(manual.find(std::string(".SS ") + command), std::string::npos) << command;
}

}  // namespace
}  // namespace sfx
