// `sfxpack extract` from the outside, on self-extracting files that our stubs did not write:
// archives laid out field by field, with records and blocks in any order, shared blocks and
// several chunks; damaged, cut and foreign files; hostile names, links in the destination, and
// patterns with -r.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "packer/method1/block_encoder.h"
#include "run_program.h"
#include "test_data.h"
#include "tests/support/archive_builder.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::Ran;
using testing::run_program;
using testing::ScratchFolder;
using testing::slurp;

// SFXPACK_PATH is a macro that must be defined when this is compiled. The tests start the program
// at that path as a child process and judge it by exit status, stderr and the files it leaves.
const std::string kSfxpack = SFXPACK_PATH;
// Any bytes will do as the stub: extract never runs it.
const Bytes kForeignStub = {'M', 'Z', 'o', 't', 'h', 'e', 'r', ' ', 't', 'o', 'o', 'l', 0, 0};

// The vector is copied byte for byte, NULs included, so contents can be compared with what slurp
// returns from disk.
std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The encoder's result is dereferenced unchecked, so pass only data that it can encode.
Bytes compressed(const Bytes& data) {
  return *encode_compressed_block(data, 6);
}

// Every path below root, relative to it, folders ending in '/', with each file's contents.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // A root that does not exist gives an empty map, the same as an empty folder. Tests that must
  // tell the two apart ask fs::exists themselves.
  if (!fs::exists(root)) return tree;
  // The iterator does not follow links to folders by default, so a link is one entry and nothing
  // behind it is listed.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = entry.path().lexically_relative(root).string();
    // The link test has to come first: is_directory() follows links, so a link to a folder would
    // otherwise be listed as a plain folder and its target lost.
    if (entry.is_symlink())
      tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      tree[relative + "/"] = "";
    else
      tree[relative] = slurp(entry.path());
  }
  return tree;
}

// A fixture object is made anew for each test, and scratch_ with it. The archive, the destination
// and the working directory of the child all lie in scratch_, so relative arguments such as "out"
// or "SETUP.EXE" name the same files as scratch_.path() / "out" does here.
class ExtractCli : public ::testing::Test {
 protected:
  // The file is written as an executable because some tests run the archive itself, with our host
  // stub in front. Several tests leave the name at its default and later pass "SETUP.EXE" as a
  // relative argument.
  fs::path write_archive(const Bytes& file, const std::string& name = "SETUP.EXE") {
    fs::path path = scratch_.path() / name;
    write_executable(path.string(), file);
    return path;
  }
  // Puts the subcommand in front and passes the rest on in the order given, so a test can place
  // options before or behind the file and the destination.
  Ran extract(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"extract"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(kSfxpack, all, scratch_.path());
  }
  // Gives the path without making the folder. Tests that need something in the destination
  // beforehand create it first; in the others extract has to make it.
  fs::path out() const { return scratch_.path() / "out"; }

  ScratchFolder scratch_;
};

TEST_F(ExtractCli, HandLaidArchiveComesBackWhole) {
  const Bytes small = testing::text_like(3000, 1);
  const Bytes big = testing::text_like(300000, 2);  // several chunks
  const Bytes stored = testing::random_bytes(70000, 3);
  const Bytes big_block = compressed(big);
  // Byte 17 is the last of the 18 header bytes and counts the chunks. Without this check a change
  // in the encoder or the test data could quietly turn this into a test of a single chunk.
  ASSERT_GT(big_block[17], 1) << "the large file should take several chunks";
  // Records out of the writer's order (root not first), an empty record, and blocks that the
  // directory points at in another order than they lie.
  BuiltArchive archive =
      build_archive(kForeignStub, {{"SUB\\DEEP\\", {{"D.BIN", stored_block(stored)}}},
                                   {"",
                                    {{"A.TXT", compressed(small)},
                                     {"B.TXT", stored_block(std::string("bee"))},
                                     {"SAME.TXT", stored_block(std::string("unused"))}}},
                                   {"EMPTY\\", {}},
                                   {"SUB\\", {{"BIG.TXT", big_block}}}});
  // A.TXT and B.TXT swap blocks; SAME.TXT shares BIG.TXT's block.
  put_be32(archive.file, archive.block_offset_fields[1], archive.block_offsets[2]);
  put_be32(archive.file, archive.block_offset_fields[2], archive.block_offsets[1]);
  // The block holding "unused" stays in the archive with no file pointing at it, and extract must
  // not mind.
  put_be32(archive.file, archive.block_offset_fields[3], archive.block_offsets[4]);
  fs::path file = write_archive(archive.file);

  Ran ran = extract({file.string(), out().string()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // The total counts a shared block once per file: 3 (A.TXT) + 3,000 (B.TXT) + 300,000 (SAME.TXT)
  // + 300,000 (BIG.TXT) + 70,000 (D.BIN) = 673,003. The whole of stderr is compared, so any
  // further message fails the test.
  EXPECT_EQ(ran.err, "sfxpack: " + file.string() +
                         ": note: 2 files share 1 block (files with the same bytes, stored once); "
                         "the 5 files chosen come to 673,003 bytes\n")
      << "no progress when stderr is no terminal, but a word on the shared block";
  // A.TXT holds "bee" and B.TXT the small text because their offsets were swapped above. A reader
  // that took blocks in the order they lie would give them the other way round.
  std::map<std::string, std::string> expected = {{"A.TXT", "bee"},
                                                 {"B.TXT", text(small)},
                                                 {"SAME.TXT", text(big)},
                                                 {"EMPTY/", ""},
                                                 {"SUB/", ""},
                                                 {"SUB/BIG.TXT", text(big)},
                                                 {"SUB/DEEP/", ""},
                                                 {"SUB/DEEP/D.BIN", text(stored)}};
  EXPECT_EQ(tree_of(out()), expected);

  // The option lowers folder names as well as file names, and the destination is relative here, so
  // it lands in the scratch folder.
  Ran lower = extract({"--lower", file.string(), "low"});
  EXPECT_EQ(lower.status, 0) << lower.err;
  EXPECT_EQ(slurp(scratch_.path() / "low/sub/deep/d.bin"), text(stored));
  EXPECT_TRUE(fs::is_directory(scratch_.path() / "low/empty"));
}

TEST_F(ExtractCli, ReadsTheFilesOfBothOurStubs) {
  // All source names are lower case, so that extracting with --lower can give back exactly the
  // tree that went in.
  fs::path in = scratch_.path() / "in";
  fs::create_directories(in / "sub");
  std::ofstream(in / "readme") << "read me";
  std::ofstream(in / "sub/data.txt") << text(testing::text_like(100000, 4));
  std::vector<std::pair<std::string, std::string>> stubs = {{"host", SELFEXTRACT_STUB_PATH}};
#ifdef SELFEXTRACT_DOS_STUB_PATH
  // The DOS stub joins in only where the build defines its path; otherwise the loop covers the
  // host stub alone.
  stubs.push_back({"dos", SELFEXTRACT_DOS_STUB_PATH});
#endif
  for (const auto& [kind, stub] : stubs) {
    SCOPED_TRACE(kind);
    // The kind names both the archive and its destination, as in host.exe and host/, so the rounds
    // cannot see each other's files.
    std::string made = kind + ".exe";
    Ran create =
        run_program(kSfxpack, {"create", "-o", made, "--stub", stub, "in"}, scratch_.path());
    ASSERT_EQ(create.status, 0) << create.err;
    // Here the option stands behind the file and the destination, where it must work too.
    Ran ran = extract({made, kind, "--lower"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(tree_of(scratch_.path() / kind), tree_of(in));
  }
}

TEST_F(ExtractCli, KeepsEverySoundFileAndReportsEachDamagedOne) {
  const Bytes data = testing::text_like(20000, 5);
  Bytes bad_unpacked_crc = compressed(data);
  // Byte 12 begins the CRC field for the unpacked data. The stream stays intact and decodes to the
  // right bytes, so only the comparison at the end can fail.
  bad_unpacked_crc[12] ^= 1;
  Bytes bad_stream = compressed(data);
  bad_stream[40] ^= 0x55;  // the packed CRC finds it
  // Another writer's ways that the stub accepts: stream bytes behind the last chunk (read in
  // the first fill, so the packed CRC covers them), and an unpacked_size that is wrong while both
  // CRCs are right.
  Bytes padded = compressed(data);
  padded.insert(padded.end(), 7, 0xEE);
  // Size and CRC are set after the padding is added, since both must cover the 7 extra bytes. The
  // 18 taken off is the header, which neither counts.
  put_be32(padded, 8, static_cast<uint32_t>(padded.size() - 18));
  put_be16(padded, 14, crc16_arc(padded.data() + 18, padded.size() - 18));
  Bytes wrong_size = compressed(data);
  // The header now says 5 for data that decodes to 20000 bytes. With both CRCs right this is a
  // warning: the file is written whole and not counted as a failure.
  put_be32(wrong_size, 4, 5);
  Bytes cut_stored = stored_block(std::string("only this much"));
  // The block really holds 14 bytes. If another block followed, its bytes would fill the claimed
  // 1000 and the cut would not show.
  put_be32(cut_stored, 4, 1000);  // claims more than the archive holds: the last block
  BuiltArchive archive = build_archive(kForeignStub, {{"",
                                                       {{"GOOD1.TXT", stored_block(data)},
                                                        {"UCRC.TXT", bad_unpacked_crc},
                                                        {"PCRC.TXT", bad_stream},
                                                        {"NOSIG.TXT", stored_block(data)},
                                                        {"GOOD2.TXT", compressed(data)},
                                                        {"PAD.TXT", padded},
                                                        {"SIZE.TXT", wrong_size},
                                                        {"CUT.TXT", cut_stored}}}});
  // Index 3 is NOSIG.TXT. Its own block is sound; only the directory's offset is wrong, and offset
  // 1 falls within the 14 bytes of the stub, where no block signature stands.
  put_be32(archive.file, archive.block_offset_fields[3], 1);  // into the stub
  fs::path file = write_archive(archive.file);

  Ran ran = extract({file.string(), out().string()});
  // One failed file is enough for status 1, even though the sound files before and after it are
  // written.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(tree_of(out()), (std::map<std::string, std::string>{{"GOOD1.TXT", text(data)},
                                                                {"GOOD2.TXT", text(data)},
                                                                {"PAD.TXT", text(data)},
                                                                {"SIZE.TXT", text(data)}}));
  EXPECT_NE(ran.err.find("SIZE.TXT: warning: decodes to 20000 bytes with both CRCs right, the "
                         "header says 5"),
            std::string::npos)
      << ran.err;
  // Each kind of damage has its own reason in the message, so a check that fires in place of
  // another is noticed.
  for (const char* name :
       {"UCRC.TXT: not written: unpacked CRC", "PCRC.TXT: not written: packed CRC",
        "NOSIG.TXT: not written: no block signature",
        "CUT.TXT: not written: the stored block of 1000 bytes is cut short"})
    EXPECT_NE(ran.err.find(name), std::string::npos) << name << "\n" << ran.err;
  // The failures are UCRC, PCRC, NOSIG and CUT. PAD.TXT and SIZE.TXT count as written, which makes
  // 4 of 8.
  EXPECT_NE(ran.err.find("4 of 8 chosen files written, 4 failures"), std::string::npos) << ran.err;

  // Keeping damaged output changes what is left on disk, not the verdict: the status is still 1.
  Ran kept = extract({"--keep-damaged", file.string(), "kept"});
  EXPECT_EQ(kept.status, 1);
  std::map<std::string, std::string> tree = tree_of(scratch_.path() / "kept");
  EXPECT_EQ(tree["UCRC.TXT"], text(data)) << "a wrong CRC field leaves the output whole";
  EXPECT_EQ(tree["CUT.TXT"], "only this much");
  EXPECT_EQ(tree["NOSIG.TXT"], "");
  // Only its presence is checked, because what comes out of a changed stream depends on where the
  // decoder stops.
  EXPECT_TRUE(tree.count("PCRC.TXT"));
  EXPECT_NE(kept.err.find("what it decoded to is kept in kept/CUT.TXT"), std::string::npos)
      << kept.err;
}

TEST_F(ExtractCli, RefusesWhatIsNoWholeSelfExtractingFile) {
  Bytes good =
      build_archive(kForeignStub, {{"", {{"A.TXT", stored_block(std::string("a"))}}}}).file;
  // Four ways to be no whole archive: no bytes at all, bytes without structure, an end that is
  // missing 3 bytes, and 100 zero bytes too many behind the end. The last shows that the file's
  // length must fit exactly.
  std::map<std::string, Bytes> files = {{"empty", {}},
                                        {"noise", testing::random_bytes(5000, 6)},
                                        {"cut", Bytes(good.begin(), good.end() - 3)},
                                        {"padded", [&] {
                                           Bytes padded = good;
                                           padded.insert(padded.end(), 100, 0);
                                           return padded;
                                         }()}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    Ran ran = extract({write_archive(bytes, name).string(), out().string()});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("sfxpack: "), std::string::npos) << "never silence";
    // All rounds share one destination. It must still be empty or absent after each, so a refused
    // archive leaves no partial output behind.
    EXPECT_TRUE(tree_of(out()).empty());
  }
  // No such file was written, so this checks that the system's own error text reaches the user.
  Ran missing = extract({"NONE.EXE", out().string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST_F(ExtractCli, HostileNamesAreRefusedAndShownEscaped) {
  BuiltArchive archive =
      build_archive(kForeignStub, {{"",
                                    {{"OK.TXT", stored_block(std::string("ok"))},
                                     {"A/B", stored_block(std::string("x"))},
                                     {"C:X", stored_block(std::string("x"))},
                                     {"\\ROOT", stored_block(std::string("x"))},
                                     {"..", stored_block(std::string("x"))},
                                     {".HIDDEN", stored_block(std::string("x"))},
                                     {"NO|PE", stored_block(std::string("x"))},  // '|' folds to '\'
                                     {"\x1b[2J", stored_block(std::string("x"))},
                                     {"low.txt", stored_block(std::string("folded"))},
                                     {"CUT SHORT", stored_block(std::string("cut"))}}},
                                   {"..\\", {{"UP.TXT", stored_block(std::string("x"))}}},
                                   {"SUB\\.\\", {{"DOT.TXT", stored_block(std::string("x"))}}},
                                   {"E:\\", {}}});
  fs::path file = write_archive(archive.file);
  // Neither dest nor dest/out exists yet; extract makes both. With two levels, a file that climbed
  // out by ".." would land in dest, where the listing below would show it.
  Ran ran = extract({file.string(), "dest/out"});
  EXPECT_EQ(ran.status, 1);
  // Nothing outside the destination, and the names as the stub composes them inside it.
  std::map<std::string, std::string> everything = tree_of(scratch_.path());
  everything.erase("SETUP.EXE");
  // Two names are changed instead of refused: "low.txt" is folded to upper case, and "CUT SHORT"
  // ends at its blank and becomes CUT.
  EXPECT_EQ(everything, (std::map<std::string, std::string>{{"dest/", ""},
                                                            {"dest/out/", ""},
                                                            {"dest/out/OK.TXT", "ok"},
                                                            {"dest/out/LOW.TXT", "folded"},
                                                            {"dest/out/CUT", "cut"}}));
  // NO|PE passes the name checks but becomes NO\PE, a file in a folder NO that no record makes, so
  // it fails when that folder is opened. The escape byte must be printed as the four characters
  // \x1b.
  for (const char* line :
       {"A/B: refused: file name holds '/'", "C:X: refused: file name holds ':'",
        "\\ROOT: refused: file name begins with '\\'",
        "..: refused: file name has a level that begins with '.'",
        "..\\UP.TXT: refused: folder name", "SUB\\.\\DOT.TXT: refused: folder name",
        "E:\\: refused: folder name holds ':'", "NO|PE: cannot open the folder dest/out/NO",
        "\\x1b[2J: refused"})
    EXPECT_NE(ran.err.find(line), std::string::npos) << line << "\n" << ran.err;
  EXPECT_EQ(ran.err.find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";
}

TEST_F(ExtractCli, NeverPassesThroughALinkBelowTheDestination) {
  fs::path outside = scratch_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(out());
  // The contents of these two files show whether any write went through a link into the folder
  // outside.
  std::ofstream(outside / "victim") << "victim";
  std::ofstream(outside / "other") << "other";
  fs::create_directory_symlink(outside, out() / "SUB");
  fs::create_symlink(outside / "victim", out() / "LINK.TXT");
  // A hard link shares its data with outside/other, so writing HARD.TXT in place would change that
  // file too. The new file has to take over the name instead.
  fs::create_hard_link(outside / "other", out() / "HARD.TXT");
  // Opening a FIFO for writing blocks until a reader comes, and there is none. An extract that
  // opened the existing name would hang here.
  ASSERT_EQ(mkfifo((out() / "FIFO.TXT").c_str(), 0644), 0);
  fs::create_directories(out() / "DIR.TXT");

  BuiltArchive archive = build_archive(
      kForeignStub, {{"",
                      {{"LINK.TXT", stored_block(std::string("new link"))},
                       {"HARD.TXT", stored_block(std::string("new hard"))},
                       {"FIFO.TXT", stored_block(std::string("new fifo"))},
                       {"DIR.TXT", stored_block(std::string("x"))}}},
                     {"SUB\\", {{"VICTIM", stored_block(std::string("overwritten"))}}},
                     {"SUB\\DEEP\\", {}}});
  Ran ran = extract({write_archive(archive.file).string(), "out"});
  // The links and the FIFO standing at file names are replaced without complaint. The failures
  // come from the folder link SUB and from DIR.TXT, where a folder stands at a file's name.
  EXPECT_EQ(ran.status, 1);
  // Equality of the whole tree also rules out a new VICTIM or DEEP beside the two old files.
  EXPECT_EQ(tree_of(outside),
            (std::map<std::string, std::string>{{"victim", "victim"}, {"other", "other"}}));
  EXPECT_NE(ran.err.find("SUB\\VICTIM: out/SUB is a symbolic link, not a folder"),
            std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("SUB\\DEEP\\: out/SUB is a symbolic link"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("DIR.TXT: out/DIR.TXT is a folder"), std::string::npos) << ran.err;
  for (const char* name : {"LINK.TXT", "HARD.TXT", "FIFO.TXT"}) {
    // lstat looks at the name itself; stat would follow a link that was left in place and report
    // its regular target. A link count of 1 shows that HARD.TXT no longer shares its data with
    // outside/other.
    struct stat st;
    ASSERT_EQ(lstat((out() / name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << name;
  }
  EXPECT_EQ(slurp(out() / "FIFO.TXT"), "new fifo");
}

TEST_F(ExtractCli, NeverWritesOverTheFileItReads) {
  BuiltArchive archive =
      build_archive(kForeignStub, {{"",
                                    {{"SETUP.EXE", stored_block(std::string("x"))},
                                     {"B.TXT", stored_block(std::string("b"))}}}});
  write_archive(archive.file);
  // Without a destination the files go to the working directory, which is where the archive itself
  // lies under the name of its first entry.
  Ran ran = extract({"SETUP.EXE"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("SETUP.EXE is the self-extracting file being read"), std::string::npos)
      << ran.err;
  // The archive must be unchanged to the byte, and the refusal stops that one entry only: B.TXT
  // behind it is still written.
  EXPECT_EQ(slurp(scratch_.path() / "SETUP.EXE"), text(archive.file));
  EXPECT_EQ(slurp(scratch_.path() / "B.TXT"), "b");
}

TEST_F(ExtractCli, ShowsProgressOnlyOnATerminal) {
  BuiltArchive archive =
      build_archive(kForeignStub, {{"", {{"A.TXT", stored_block(std::string("a"))}}}});
  fs::path file = write_archive(archive.file);
  int terminal = -1;
  // forkpty gives the child a new terminal as stdin, stdout and stderr and hands the parent the
  // other end.
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);  // only stderr stays on the terminal
    execl(kSfxpack.c_str(), kSfxpack.c_str(), "extract", file.c_str(), out().c_str(), nullptr);
    // Reached only if execl fails. _exit keeps the forked copy of the test program from running
    // exit handlers or flushing buffers it shares with the parent, and 127 fails the status check
    // below.
    _exit(127);
  }
  std::string seen;
  char buffer[256];
  // Reading comes before waitpid, so the child cannot block on a full terminal buffer. On Linux
  // the read fails with EIO once the child's side is closed, so an error ends the loop just as 0
  // does.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The line is cleared, the progress drawn, and the line cleared again, so nothing of it is left
  // on the terminal when the run ends.
  EXPECT_EQ(seen, "\r\033[K[1/1] A.TXT\r\033[K");
}

// Only the files count: the stub makes a record's folders only for a file it extracts there,
// while extract makes every chosen folder, empty ones included.
std::map<std::string, std::string> files_of(const std::map<std::string, std::string>& tree) {
  std::map<std::string, std::string> files;
  // tree_of marks folders by a trailing '/', so the last character tells them apart. Its keys are
  // never empty, which back() needs.
  for (const auto& [path, contents] : tree)
    if (path.back() != '/') files[path] = contents;
  return files;
}

// The same archive, with our host stub in front, is extracted by sfxpack extract and run with
// the same patterns and -r: both must write the same files.
TEST_F(ExtractCli, PatternsAndRecurseChooseAsForTheStub) {
  // Each file holds its own bare name as its contents, so the expected contents can be worked out
  // from the path alone.
  auto entries = [](std::vector<std::string> names) {
    std::vector<BuiltEntry> list;
    for (const std::string& name : names) list.push_back({name, stored_block(name)});
    return list;
  };
  // This archive needs the real host stub because it is both read by extract and run as a program.
  // SUBX is there to catch a pattern for SUB that matches by prefix, and SUB\NONE to show what
  // happens to an empty folder.
  fs::path file = write_archive(build_archive(read_file_bytes(SELFEXTRACT_STUB_PATH),
                                              {{"", entries({"README", "MAIN.TXT"})},
                                               {"SUB\\", entries({"MAIN.TXT", "README"})},
                                               {"SUB\\DEEP\\", entries({"MAIN.TXT"})},
                                               {"SUBX\\", entries({"README"})},
                                               {"SUB\\NONE\\", {}}})
                                    .file);
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> written;  // files and folders below the destination
  };
  const std::vector<Case> cases = {
      {{"*.TXT"}, {"MAIN.TXT"}},
      {{"-r", "*.TXT"},
       {"MAIN.TXT", "SUB/", "SUB/MAIN.TXT", "SUB/DEEP/", "SUB/DEEP/MAIN.TXT", "SUB/NONE/"}},
      {{"sub/*.*"}, {"SUB/", "SUB/MAIN.TXT", "SUB/README"}},
      {{"-r", "SUB\\*.*"},
       {"SUB/", "SUB/MAIN.TXT", "SUB/README", "SUB/DEEP/", "SUB/DEEP/MAIN.TXT", "SUB/NONE/"}},
      {{"README", "sub\\main.txt"}, {"README", "SUB/", "SUB/MAIN.TXT"}},
      {{"README MAIN.TXT"}, {"README", "MAIN.TXT"}},  // a blank parts words, as in the tail
      {{"README\tSUB\\"}, {"README"}},                // a TAB does not: SUB\ is no pattern
      {{"*.TXT", "-r", "SUB/DEEP/*.*"},
       {"MAIN.TXT", "SUB/", "SUB/MAIN.TXT", "SUB/DEEP/", "SUB/DEEP/MAIN.TXT", "SUB/NONE/"}},
      {{"SUB\\"},
       {"README", "MAIN.TXT", "SUB/", "SUB/MAIN.TXT", "SUB/README", "SUB/DEEP/",
        "SUB/DEEP/MAIN.TXT", "SUBX/", "SUBX/README", "SUB/NONE/"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // Each case gets its own pair of destinations, such as CASE0 and STUB0, so files from an
    // earlier case cannot hide a missing one.
    const std::string dest = "CASE" + std::to_string(round),
                      stub_dest = "STUB" + std::to_string(round);
    ++round;
    std::vector<std::string> args = {file.string(), dest};
    args.insert(args.end(), c.words.begin(), c.words.end());
    Ran ran = extract(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::map<std::string, std::string> expected;
    // "SUB/MAIN.TXT" gives "MAIN.TXT". For "README" rfind returns npos, and npos + 1 wraps to 0,
    // so substr keeps the whole name.
    for (const std::string& path : c.written)
      expected[path] = path.back() == '/' ? "" : path.substr(path.rfind('/') + 1);
    EXPECT_EQ(tree_of(scratch_.path() / dest), expected);

    // The stub's tail: the destination, the patterns, then the options. (Right behind the
    // destination an option word would leave the stub's first pass without a pattern.)
    std::vector<std::string> stub_args = {stub_dest};
    for (const std::string& word : c.words)
      if (word != "-r") stub_args.push_back(word);
    if (std::find(c.words.begin(), c.words.end(), "-r") != c.words.end()) stub_args.push_back("-r");
    Ran stub = run_program(file.string(), stub_args, scratch_.path());
    EXPECT_EQ(files_of(tree_of(scratch_.path() / stub_dest)), files_of(expected)) << stub.out;
  }
  // Patterns start at the archive's root, even with -r, and DEEP lies below SUB. One pattern that
  // matches nothing makes the run fail, although *.TXT does match files.
  Ran none = extract({file.string(), "none", "*.TXT", "DEEP\\*.*", "-r"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("the pattern DEEP\\*.* chooses nothing"), std::string::npos) << none.err;
}

TEST_F(ExtractCli, NameMapRestoresOriginalNamesInsideTheDestination) {
  fs::create_directories(scratch_.path() / "outside");
  fs::create_directories(out());
  // The link stands in the destination before the run, so a mapped path through lnk/ would leave
  // the destination without holding any "..".
  fs::create_directory_symlink(scratch_.path() / "outside", out() / "lnk");
  BuiltArchive archive = build_archive(
      kForeignStub, {{"",
                      {{"README.TXT", stored_block(std::string("plain"))},
                       {"UP.TXT", stored_block(std::string("x"))},
                       {"ABS.TXT", stored_block(std::string("x"))},
                       {"LNK.TXT", stored_block(std::string("x"))},
                       {"NUL.TXT", stored_block(std::string("x"))}}},
                     {"LONGNA_1\\", {{"FILEON_1.TXT", stored_block(std::string("one"))}}},
                     {"LONGNA_1\\EMPTYF_1\\", {}}});
  fs::path map = scratch_.path() / "names.map";
  // A map line is the original path, a TAB and the stored path. The last line is built with its
  // length, 14, because a plain literal would end at the NUL inside it; to a C call that path
  // would read as just "..".
  std::ofstream(map) << "long name/file one.txt\tLONGNA_1\\FILEON_1.TXT\n"
                     << "../up.txt\tUP.TXT\n"
                     << "/tmp/abs.txt\tABS.TXT\n"
                     << "lnk/x.txt\tLNK.TXT\n"
                     << std::string("..\0/x\tNUL.TXT\n", 14);
  Ran ran = extract({"--name-map", map.string(), write_archive(archive.file).string(), "out"});
  EXPECT_EQ(ran.status, 1);
  // README.TXT has no map line and keeps its stored name. The folder LONGNA_1 has none either, but
  // the line of its file gives "long name" for it, and the empty folder below follows its parent
  // while keeping its own name, EMPTYF_1.
  EXPECT_EQ(tree_of(out()), (std::map<std::string, std::string>{
                                {"README.TXT", "plain"},
                                {"lnk", "-> " + (scratch_.path() / "outside").string()},
                                {"long name/", ""},
                                {"long name/file one.txt", "one"},
                                {"long name/EMPTYF_1/", ""}}));
  EXPECT_TRUE(fs::is_empty(scratch_.path() / "outside"));
  for (const char* line :
       {"UP.TXT: refused: the map gives a path with a level '..'",
        "ABS.TXT: refused: the map gives an absolute path", "LNK.TXT: out/lnk is a symbolic link"})
    EXPECT_NE(ran.err.find(line), std::string::npos) << line << "\n" << ran.err;

  std::ofstream(map) << "no tab here\n";
  Ran bad = extract({"--name-map", map.string(), "SETUP.EXE", "other"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("names.map:1: no TAB"), std::string::npos) << bad.err;
  // A map that cannot be read stops the run before the destination is made.
  EXPECT_FALSE(fs::exists(scratch_.path() / "other"));
}

// Below the destination the stub reuses a folder or file whose name differs only in case (the
// name as composed, else upper case, else lower case, else the first byte by byte); extract
// once made SUB beside the user's sub. Both must leave the same tree.
TEST_F(ExtractCli, ReusesNamesOfAnotherCaseAsTheStubDoes) {
  fs::path file = write_archive(
      build_archive(
          read_file_bytes(SELFEXTRACT_STUB_PATH),
          {{"", {{"ROOT.TXT", stored_block(std::string("root"))}}},
           {"SUB\\",
            {{"A.TXT", stored_block(std::string("a"))}, {"B.TXT", stored_block(std::string("b"))}}},
           {"DOCS\\", {{"README", stored_block(std::string("readme"))}}}})
          .file);
  // Index 0 is the tree left by extract, index 1 the one left by the stub.
  std::map<std::string, std::string> trees[2];
  for (int run = 0; run < 2; ++run) {
    fs::path dest = scratch_.path() / (run == 0 ? "extract" : "stub");
    // Sub and sub must be able to stand side by side, so this test needs a file system that tells
    // case apart.
    for (const char* folder : {"Sub", "sub", "Docs"}) fs::create_directories(dest / folder);
    std::ofstream(dest / "sub/a.txt") << "old a";
    std::ofstream(dest / "root.txt") << "old root";
    // Both programs get the same starting tree in separate folders. The stub is given its
    // destination as a relative name, resolved in the scratch folder.
    Ran ran = run == 0 ? extract({file.string(), dest.string()})
                       : run_program(file.string(), {dest.filename().string()}, scratch_.path());
    // The two end with different statuses for the same work, so each is held to its own; the trees
    // are what must agree.
    EXPECT_EQ(ran.status, run == 0 ? 0 : 4) << ran.err;
    trees[run] = tree_of(dest);
  }
  // SUB exists neither as composed nor in upper case, so the lower-case sub is taken and Sub stays
  // empty. For DOCS there is no docs either, and Docs is found by the last rule. A.TXT replaces
  // the contents of a.txt under the old name, while B.TXT, which has no counterpart, keeps its
  // stored name.
  EXPECT_EQ(trees[0], (std::map<std::string, std::string>{{"root.txt", "root"},
                                                          {"Sub/", ""},
                                                          {"sub/", ""},
                                                          {"sub/a.txt", "a"},
                                                          {"sub/B.TXT", "b"},
                                                          {"Docs/", ""},
                                                          {"Docs/README", "readme"}}));
  EXPECT_EQ(trees[1], trees[0]);
}

// A map edited on DOS ends its lines with CR LF; each CR once stuck to the stored path, so no
// file name matched and the run still ended with 0. A line that names no file is a failure.
TEST_F(ExtractCli, NameMapWithDosLineEndsAndLinesThatNameNothing) {
  BuiltArchive archive = build_archive(
      kForeignStub, {{"", {{"README.TXT", stored_block(std::string("plain"))}}},
                     {"LONGNA_1\\", {{"FILEON_1.TXT", stored_block(std::string("one"))}}}});
  write_archive(archive.file);
  const std::string lines =
      "long name/file one.txt\tLONGNA_1\\FILEON_1.TXT\r\nread me.txt\tREADME.TXT\r\n";
  // Binary mode keeps the CR LF pairs exactly as they stand in the string.
  std::ofstream(scratch_.path() / "dos.map", std::ios::binary) << lines;
  Ran ran = extract({"--name-map", "dos.map", "SETUP.EXE", "out"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(tree_of(out()),
            (std::map<std::string, std::string>{
                {"read me.txt", "plain"}, {"long name/", ""}, {"long name/file one.txt", "one"}}));

  // The two stale lines come third and fourth, and end in CR LF and in a bare LF, so both line
  // ends are tried in one map.
  std::ofstream(scratch_.path() / "stale.map", std::ios::binary)
      << lines << "gone.txt\tGONE.TXT\r\nold/x.txt\tOLD\\X.TXT\n";
  Ran stale = extract({"--name-map", "stale.map", "SETUP.EXE", "again"});
  EXPECT_EQ(stale.status, 1);
  // The stored name must be followed directly by the message text; a CR left on it would break the
  // match.
  EXPECT_NE(stale.err.find("stale.map:3: GONE.TXT names no file of SETUP.EXE\n"), std::string::npos)
      << stale.err;
  EXPECT_NE(stale.err.find("stale.map:4: OLD\\X.TXT names no file of SETUP.EXE\n"),
            std::string::npos)
      << stale.err;
  EXPECT_EQ(slurp(scratch_.path() / "again/read me.txt"), "plain") << "the rest is written";
}

}  // namespace
}  // namespace sfx
