// Whole extractions with the real binaries: a tree packed by sfxpack comes back byte for byte,
// hostile names never reach outside the destination, an existing folder of another case is
// reused, and the destination is the folder as typed.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "packer/container/archive_writer.h"
#include "packer/method1/block_encoder.h"

namespace fs = std::filesystem;

namespace {

// Every file below root, by path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<uint8_t> as_bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

class ExtractionTest : public E2eTest {
 protected:
  // Packs source with sfxpack into scratch/SETUP.EXE and returns the file's bytes.
  Bytes pack(const fs::path& source) {
    fs::path output = scratch_ / "PACKED.EXE";
    ChildRun packed =
        run_child(SFXPACK_BINARY,
                  {"create", "-o", output.string(), "--stub", SELFEXTRACT_BINARY, source.string()},
                  child_setup());
    EXPECT_EQ(packed.exit_status, 0) << packed.err;
    Bytes file = read_file_bytes(output.string());
    fs::remove(output);
    return file;
  }
};

TEST_F(ExtractionTest, APackedTreeComesBackByteForByte) {
  fs::path source = scratch_ / "source";
  std::mt19937 random(7);
  std::string noise(70000, 0);  // incompressible: stays stored
  for (char& byte : noise) byte = static_cast<char>(random());
  std::string text;  // compressible and past one chunk's output, so flushes and history count
  while (text.size() < 300000) text += "line " + std::to_string(text.size() % 977) + " of text\n";
  put_file(source / "README.TXT", "top\n");
  put_file(source / "EMPTY.DAT", "");
  put_file(source / "SUB" / "NOISE.BIN", noise);
  put_file(source / "SUB" / "DEEP" / "TEXT.TXT", text);
  put_file(source / "SUB" / "DEEP" / "ONE.TXT", "1");
  put_file(source / "OTHER" / "A.TXT", text.substr(0, 5000));
  Bytes file = pack(source);

  fs::create_directory(scratch_ / "work");
  ChildSetup options;
  options.directory = (scratch_ / "work").string();
  ChildRun run = run_sfx(file, {"out/x"}, options);  // '/' arrives as '\': OUT\X
  EXPECT_EQ(run.exit_status, 6) << run.out;
  EXPECT_EQ(files_below(scratch_ / "work" / "OUT" / "X"), files_below(source));
  EXPECT_EQ(run.err, "");
}

// Archives that sfxpack would never write, made with the writer that does not check names.
// Every hostile entry must be refused; the one good entry behind them proves the walk goes on.
TEST_F(ExtractionTest, HostileNamesNeverLeaveTheDestination) {
  struct Case {
    const char* directory_name;
    const char* name;
  } cases[] = {
      {"", "..\\EVIL.TXT"},
      {"..\\", "EVIL.TXT"},
      {"SUB\\..\\..\\", "EVIL.TXT"},
      {"", "."},
      {"", ".."},
      {".\\", "EVIL.TXT"},
      {"", "/"},
      {"", "/EVIL.TXT"},
      {"A/..\\..\\", "EVIL.TXT"},
      {"", "\\ROOT"},
      {"\\ROOT\\", "EVIL.TXT"},
      {"", "C:"},
      {"", "C:EVIL.TXT"},
      {"C:\\", "EVIL.TXT"},
  };
  std::vector<sfx::ArchiveRecord> records;
  for (const Case& c : cases) {
    records.push_back({c.directory_name, {{c.name, sfx::encode_block(as_bytes("evil"), 0)}}});
  }
  records.push_back({"GOOD\\", {{"GOOD.TXT", sfx::encode_block(as_bytes("good"), 0)}}});
  // The root record comes first in every directory.
  records.insert(records.begin(), sfx::ArchiveRecord{"", {}});
  Bytes file = sfx::write_self_extracting(stub_, records, "SETUP.EXE");

  const bool root_was_there = fs::exists("/ROOT") || fs::exists("/EVIL.TXT");
  fs::path work = scratch_ / "work";
  fs::create_directories(work / "DEST");
  ChildSetup options;
  options.directory = work.string();
  ChildRun into_dest = run_sfx(file, {"DEST"}, options);
  EXPECT_EQ(into_dest.exit_status, 1) << into_dest.out;  // GOOD.TXT alone
  EXPECT_EQ(scratch_tree(), (std::set<std::string>{"work/", "work/DEST/", "work/DEST/GOOD/",
                                                   "work/DEST/GOOD/GOOD.TXT"}));
  // Without a destination the current folder is the destination.
  ChildRun into_current = run_sfx(file, {}, options);
  EXPECT_EQ(into_current.exit_status, 1) << into_current.out;
  EXPECT_EQ(scratch_tree(),
            (std::set<std::string>{"work/", "work/DEST/", "work/DEST/GOOD/",
                                   "work/DEST/GOOD/GOOD.TXT", "work/GOOD/", "work/GOOD/GOOD.TXT"}));
  if (!root_was_there) {
    EXPECT_FALSE(fs::exists("/ROOT"));
    EXPECT_FALSE(fs::exists("/EVIL.TXT"));
  }
}

TEST_F(ExtractionTest, AnExistingFolderOfAnotherCaseIsReused) {
  BuiltArchive archive = build_archive(
      stub_, {{"", {{"A.TXT", stored_block("a")}}}, {"DOCS\\", {{"B.TXT", stored_block("b")}}}});
  fs::create_directories(scratch_ / "out" / "docs");
  ChildRun run = run_sfx(archive.file, {"out"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(scratch_tree(),
            (std::set<std::string>{"out/", "out/A.TXT", "out/docs/", "out/docs/B.TXT"}));
}

// The destination is the folder the user typed, though a name of another case stands beside it:
// a link into another user's folder, or a folder of a mixed case. Below it, a stored name goes
// to the user's folder in lower case rather than to one of mixed case, which sorts first.
TEST_F(ExtractionTest, FilesGoWhereTheUserTypedAndTheCaseRuleSays) {
  fs::create_directories(scratch_ / "victim");
  fs::create_directories(scratch_ / "shared" / "mydir");
  fs::create_directory_symlink("../victim", scratch_ / "shared" / "MYDIR");
  fs::create_directories(scratch_ / "other" / "mydir");
  fs::create_directories(scratch_ / "other" / "Mydir");
  fs::create_directories(scratch_ / "out" / "Sub");
  fs::create_directories(scratch_ / "out" / "sub");
  BuiltArchive archive = build_archive(
      stub_, {{"", {{"A.TXT", stored_block("a")}}}, {"SUB\\", {{"B.TXT", stored_block("b")}}}});
  for (const char* destination : {"shared/mydir", "other/mydir", "out"}) {
    ChildRun run = run_sfx(archive.file, {destination});
    EXPECT_EQ(run.exit_status, 2) << destination << "\n" << run.out;
  }
  EXPECT_EQ(scratch_tree(),
            (std::set<std::string>{
                "victim/", "shared/", "shared/MYDIR", "shared/mydir/", "shared/mydir/A.TXT",
                "shared/mydir/SUB/", "shared/mydir/SUB/B.TXT", "other/", "other/Mydir/",
                "other/mydir/", "other/mydir/A.TXT", "other/mydir/SUB/", "other/mydir/SUB/B.TXT",
                "out/", "out/A.TXT", "out/Sub/", "out/sub/", "out/sub/B.TXT"}));
}

// A link that stands below the destination, in any case, ends each entry that would pass it as
// " Open": nothing is written or made through it, and the run goes on.
TEST_F(ExtractionTest, ALinkBelowTheDestinationIsNeverFollowed) {
  fs::create_directories(scratch_ / "victim");
  put_file(scratch_ / "victim" / "settings.ini", "keep");
  fs::create_directories(scratch_ / "out");
  fs::create_directory_symlink("../victim", scratch_ / "out" / "conf");
  BuiltArchive archive =
      build_archive(stub_, {{"", {{"A.TXT", stored_block("a")}}},
                            {"CONF\\", {{"SETTINGS.INI", stored_block("evil")}}},
                            {"CONF\\DEEP\\", {{"X.TXT", stored_block("evil")}}}});
  ChildRun run = run_sfx(archive.file, {"out"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.out.find("OUT\\CONF\\SETTINGS.INI Open File Error!\n\r"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("OUT\\CONF\\DEEP\\X.TXT Open File Error!\n\r"), std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::is_symlink(scratch_ / "out" / "conf"));
  EXPECT_EQ(files_below(scratch_ / "out"), (std::map<std::string, std::string>{{"A.TXT", "a"}}));
  EXPECT_EQ(files_below(scratch_ / "victim"),
            (std::map<std::string, std::string>{{"settings.ini", "keep"}}));
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(scratch_ / "victim"), {}), 1);
}

// A link that leads to another place inside the destination is no more followed than one that
// leads out: the folder link ends its entry as " Open", and the file link at the entry's own
// name is replaced by a regular file. Nothing reaches SUB through either.
TEST_F(ExtractionTest, ALinkThatStaysInsideTheDestinationIsNotFollowedEither) {
  fs::path out = scratch_ / "out";
  put_file(out / "SUB" / "G.TXT", "keep");
  fs::create_directory_symlink("SUB", out / "LINKDIR");
  fs::create_symlink("SUB/G.TXT", out / "F.TXT");
  BuiltArchive archive = build_archive(stub_, {{"", {{"F.TXT", stored_block("new")}}},
                                               {"LINKDIR\\", {{"X.TXT", stored_block("evil")}}}});
  ChildRun run = run_sfx(archive.file, {"out"});
  EXPECT_EQ(run.exit_status, 1) << run.out;
  EXPECT_TRUE(is_banner(run.out.substr(0, 76)));
  EXPECT_EQ(run.out.substr(76), "OUT\\F.TXT\n\rOUT\\LINKDIR\\X.TXT Open File Error!\n\r");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(scratch_tree(), (std::set<std::string>{"out/", "out/F.TXT", "out/LINKDIR", "out/SUB/",
                                                   "out/SUB/G.TXT"}));
  EXPECT_TRUE(fs::is_symlink(out / "LINKDIR"));
  EXPECT_FALSE(fs::is_symlink(out / "F.TXT"));
  EXPECT_EQ(read_scratch_file("out/F.TXT"), "new");
  EXPECT_EQ(read_scratch_file("out/SUB/G.TXT"), "keep");
}

// The destination is the user's own path: its levels may be links, however it is written.
TEST_F(ExtractionTest, TheDestinationsOwnLevelsMayBeLinks) {
  BuiltArchive archive = build_archive(
      stub_, {{"", {{"A.TXT", stored_block("a")}}}, {"SUB\\", {{"B.TXT", stored_block("b")}}}});
  fs::create_directories(scratch_ / "real" / "inner");
  fs::create_directory_symlink("real", scratch_ / "linked");
  for (const char* destination : {"linked", "LINKED/", "c:linked", "linked/inner"}) {
    fs::path target = scratch_ / "real";
    if (std::string(destination) == "linked/inner") target /= "inner";
    ChildRun run = run_sfx(archive.file, {destination});
    EXPECT_EQ(run.exit_status, 2) << destination << "\n" << run.out;
    EXPECT_EQ(files_below(target / "SUB"), (std::map<std::string, std::string>{{"B.TXT", "b"}}))
        << destination;
    EXPECT_TRUE(fs::exists(target / "A.TXT")) << destination;
    fs::remove_all(target / "SUB");
    fs::remove(target / "A.TXT");
  }
}

}  // namespace
