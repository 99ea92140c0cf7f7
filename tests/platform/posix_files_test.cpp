// The file services over POSIX: create and what stands at its name, the links below the
// destination, directories, transfers, seeks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "platform/dos_services.h"
#include "platform/host_regions.h"
#include "platform/posix/beneath_destination.h"
#include "platform/posix/posix_platform.h"
#include "scratch_dir.h"

namespace {

const uint8_t* dos(const char* path) {
  return reinterpret_cast<const uint8_t*>(path);
}

class PosixFilesTest : public ScratchDirTest {
 protected:
  // Creates dos_path and writes text through the output region, as an extraction does.
  static bool create_with(const char* dos_path, const std::string& text) {
    HandleResult created = dos_create(dos(dos_path));
    if (created.failed) return false;
    std::memcpy(host_bytes(dos_output_buffer()), text.data(), text.size());
    CountResult written = dos_write_output(created.handle, static_cast<uint16_t>(text.size()));
    dos_close(created.handle);
    return !written.failed && written.count == text.size();
  }
};

TEST_F(PosixFilesTest, CreateWritesAPlainFileAndNeverThroughALink) {
  namespace fs = std::filesystem;
  fs::create_directory("dir");
  write_file("outside", "keep");
  write_file("old", "a longer old text");
  struct Case {
    const char* setup_link;   // a symbolic link made at the name first, if any
    const char* link_target;  //   and where it points
    const char* dos_path;
    const char* host_path;  // the plain file that must hold "new"
  } cases[] = {
      {nullptr, nullptr, "FRESH", "FRESH"},
      {nullptr, nullptr, "OLD", "old"},        // truncated, found by case
      {"LINK", "outside", "LINK", "LINK"},     // link to a file
      {"lower", "outside", "LOWER", "lower"},  // link found by case
      {"DANGLE", "nowhere/x", "DANGLE", "DANGLE"},
      {"TODIR", "dir", "TODIR", "TODIR"},  // link to a folder
  };
  // All links exist before the first create: a listing read then would not see later ones.
  for (const Case& c : cases) {
    if (c.setup_link != nullptr) fs::create_symlink(c.link_target, c.setup_link);
  }
  umask(022);
  for (const Case& c : cases) {
    ASSERT_TRUE(create_with(c.dos_path, "new")) << c.dos_path;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.host_path))) << c.dos_path;
    EXPECT_EQ(read_file(c.host_path), "new") << c.dos_path;
    EXPECT_EQ(fs::status(c.host_path).permissions(), fs::perms(0644)) << c.dos_path;
  }
  EXPECT_EQ(read_file("outside"), "keep");
  EXPECT_TRUE(fs::is_empty("dir"));
  EXPECT_FALSE(fs::exists("nowhere"));
}

TEST_F(PosixFilesTest, CreateFailsWhereNoFileCanBe) {
  std::filesystem::create_directory("taken");
  for (const char* dos_path : {"TAKEN", "MISSING\\FILE", ""}) {
    EXPECT_TRUE(dos_create(dos(dos_path)).failed) << dos_path;
  }
  EXPECT_TRUE(std::filesystem::is_empty("taken"));
}

// Whatever stands at the name, the output is a file of its own: a file with other names would
// change them all, and a FIFO or a device would take the bytes while the run reports success.
TEST_F(PosixFilesTest, OnlyAPlainFileWithOneLinkIsWrittenInPlace) {
  namespace fs = std::filesystem;
  write_file("plain", "a longer old text");
  struct stat plain_before;
  ASSERT_EQ(lstat("plain", &plain_before), 0);
  write_file("linked", "old");
  fs::create_hard_link("linked", "snapshot");
  ASSERT_EQ(mkfifo("unread", 0666), 0);
  ASSERT_EQ(mkfifo("read", 0666), 0);
  int reader = open("read", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket");
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A device node of the null device's numbers; only root may make one.
  bool device = mknod("device", S_IFCHR | 0666, makedev(1, 3)) == 0;

  for (const char* name : {"PLAIN", "LINKED", "UNREAD", "READ", "SOCKET", "DEVICE"}) {
    if (std::strcmp(name, "DEVICE") == 0 && !device) continue;
    ASSERT_TRUE(create_with(name, "new")) << name;
    std::string host_name = fs::path(name).string();
    for (char& byte : host_name) byte = static_cast<char>(std::tolower(byte));
    struct stat info;
    ASSERT_EQ(lstat(host_name.c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_nlink, 1u) << name;
    EXPECT_EQ(read_file(host_name), "new") << name;
  }
  struct stat plain_after;
  ASSERT_EQ(lstat("plain", &plain_after), 0);
  EXPECT_EQ(plain_after.st_ino, plain_before.st_ino);  // the one plain file is reused
  EXPECT_EQ(read_file("snapshot"), "old");
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing ever went into the FIFO
  close(reader);
  close(listener);
}

// A name created by another process after the platform listed its folder is missing from the
// cached listing: the create takes it for new, yet must still replace what stands there.
TEST_F(PosixFilesTest, ANameThatAppearsAfterTheListingIsStillNeverFollowed) {
  write_file("outside", "keep");
  ASSERT_TRUE(create_with("FIRST", "1"));  // lists the scratch folder
  std::filesystem::create_symlink("outside", "LATE");
  mkfifo("PIPE", 0666);
  for (const char* name : {"LATE", "PIPE"}) {
    ASSERT_TRUE(create_with(name, "new")) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(name))) << name;
    EXPECT_EQ(read_file(name), "new") << name;
  }
  EXPECT_EQ(read_file("outside"), "keep");
}

// The archive's levels below the destination, resolved in the kernel or one level at a time.
class LinkFreeLevelsTest : public PosixFilesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PosixFilesTest::SetUp();
    resolve_level_by_level(GetParam());
    std::filesystem::create_directory("victim");
    write_file("victim/settings.ini", "keep");
  }
  void TearDown() override {
    resolve_level_by_level(false);
    PosixFilesTest::TearDown();
  }
  // What the link target holds must be what it held before the test.
  void expect_victim_untouched() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("victim")) {
      names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::set<std::string>{"settings.ini"});
    EXPECT_EQ(read_file("victim/settings.ini"), "keep");
  }
};

TEST_P(LinkFreeLevelsTest, NoLevelBelowTheDestinationIsALink) {
  namespace fs = std::filesystem;
  fs::create_directory_symlink("victim", "conf");  // found by case
  fs::create_directory_symlink("victim", "SAME");  // the very case the core composes
  fs::create_directories("real/deeper");
  fs::create_directory_symlink("../../victim", "real/deeper/up");
  for (const char* level : {"CONF", "SAME", "REAL\\DEEPER\\UP"}) {
    std::string folder = level;
    EXPECT_TRUE(dos_create(dos((folder + "\\SETTINGS.INI").c_str())).failed) << level;
    EXPECT_TRUE(dos_create(dos((folder + "\\NEW.TXT").c_str())).failed) << level;
    dos_make_directory(dos((folder + "\\MADE").c_str()));
    EXPECT_TRUE(dos_create(dos((folder + "\\MADE\\NEW.TXT").c_str())).failed) << level;
  }
  expect_victim_untouched();
  EXPECT_EQ(std::distance(fs::directory_iterator("real/deeper"), {}), 1);  // up alone
}

// Every operation resolves its levels again: what an earlier one found is not trusted.
TEST_P(LinkFreeLevelsTest, AFolderSwappedForALinkBetweenTwoEntriesIsNotFollowed) {
  namespace fs = std::filesystem;
  dos_make_directory(dos("SUB"));
  ASSERT_TRUE(create_with("SUB\\A.TXT", "a"));
  for (const char* link_name : {"SUB", "sub"}) {
    fs::remove_all("SUB");
    fs::remove_all("sub");
    fs::create_directory_symlink("victim", link_name);
    EXPECT_TRUE(dos_create(dos("SUB\\SETTINGS.INI")).failed) << link_name;
    EXPECT_TRUE(dos_create(dos("SUB\\B.TXT")).failed) << link_name;
    dos_make_directory(dos("SUB\\DEEP"));
  }
  expect_victim_untouched();
}

INSTANTIATE_TEST_SUITE_P(KernelAndLevelWalk, LinkFreeLevelsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "LevelByLevel" : "InTheKernel";
                         });

// The destination is the user's: its own levels may be links, and only what lies below it is
// the archive's. The platform finds the boundary in the command tail it was given.
TEST_F(PosixFilesTest, TheDestinationsOwnLevelsMayBeLinks) {
  namespace fs = std::filesystem;
  fs::create_directories("real/inner");
  fs::create_directory_symlink("real", "linked");
  const char* args[] = {"linked/inner"};
  ASSERT_EQ(set_command_tail(1, args), kTailSet);
  dos_make_directory(dos("LINKED"));
  dos_make_directory(dos("LINKED\\INNER"));
  dos_make_directory(dos("LINKED\\INNER\\SUB"));
  bool top = create_with("LINKED\\INNER\\TOP.TXT", "t");
  bool below = create_with("LINKED\\INNER\\SUB\\B.TXT", "b");
  bool elsewhere = dos_create(dos("LINKED\\B.TXT")).failed;  // no output path of this run
  set_command_tail(0, nullptr);
  EXPECT_TRUE(top);
  EXPECT_TRUE(below);
  EXPECT_TRUE(elsewhere);
  EXPECT_EQ(read_file("real/inner/TOP.TXT"), "t");
  EXPECT_EQ(read_file("real/inner/SUB/B.TXT"), "b");
}

TEST_F(PosixFilesTest, MakeDirectoryReusesAFolderOfAnotherCase) {
  std::filesystem::create_directory("out");
  write_file("note", "n");
  dos_make_directory(dos("NOTE"));  // a file of that name: nothing made, the file kept
  EXPECT_EQ(read_file("note"), "n");
  dos_make_directory(dos("OUT"));
  dos_make_directory(dos("OUT\\SUB"));
  dos_make_directory(dos("OUT\\SUB"));  // exists: ignored
  dos_make_directory(dos("C:"));        // the bare drive: ignored
  ASSERT_TRUE(create_with("OUT\\SUB\\A.TXT", "a"));
  EXPECT_EQ(read_file("out/SUB/A.TXT"), "a");
  EXPECT_FALSE(std::filesystem::exists("OUT"));
  EXPECT_FALSE(std::filesystem::exists("NOTE"));
}

TEST_F(PosixFilesTest, ReadsFillTheRegionUntilTheEndOfTheFile) {
  write_file("ten", "0123456789");
  HandleResult opened = dos_open_read(dos("TEN"));
  ASSERT_FALSE(opened.failed);
  CountResult first = dos_read_directory(opened.handle, 100, 4);
  EXPECT_FALSE(first.failed);
  EXPECT_EQ(first.count, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(host_bytes(dos_directory_buffer())) + 100, 4),
            "0123");
  CountResult rest = dos_read_window(opened.handle, 0, 100);  // short at the end of the file
  EXPECT_FALSE(rest.failed);
  EXPECT_EQ(rest.count, 6);
  // A request that would pass the region's end is kept inside it.
  dos_seek(opened.handle, kSeekFromStart, 0);
  EXPECT_EQ(dos_read_window(opened.handle, 0xFFFC, 0x100).count, 4);
  dos_close(opened.handle);
  EXPECT_TRUE(dos_read_window(opened.handle, 0, 1).failed);
  EXPECT_TRUE(dos_open_read(dos("ABSENT")).failed);
}

// A pipe delivers what has arrived: one request must keep reading until it has all it asked.
TEST_F(PosixFilesTest, AReadGoesOnAfterAShortCount) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  std::thread writer([&] {
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(write(ends[1], "defgh", 5), 5);
    close(ends[1]);
  });
  CountResult got = dos_read_window(static_cast<FileHandle>(ends[0]), 0, 8);
  writer.join();
  close(ends[0]);
  EXPECT_FALSE(got.failed);
  EXPECT_EQ(got.count, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(host_bytes(dos_input_window())), 8), "abcdefgh");
}

TEST_F(PosixFilesTest, SeeksThatLeaveTheFileShowAsShortReads) {
  write_file("two", "xy");
  HandleResult opened = dos_open_read(dos("TWO"));
  ASSERT_FALSE(opened.failed);
  struct Case {
    SeekOrigin origin;
    int32_t offset;
  } cases[] = {
      {kSeekFromStart, 1000},
      {kSeekFromStart, INT32_MIN},  // 2 GB from the start, not before it
      {kSeekFromStart, -1},         // 4 GB - 1 from the start
      {kSeekFromEnd, -4},           // before the start of a 2-byte file
  };
  for (const Case& c : cases) {
    dos_seek(opened.handle, kSeekFromStart, 0);  // a stale position must not be read from
    dos_seek(opened.handle, c.origin, c.offset);
    CountResult got = dos_read_directory(opened.handle, 0, 2);
    EXPECT_FALSE(got.failed) << c.offset;
    EXPECT_EQ(got.count, 0) << c.offset;
  }
  dos_seek(opened.handle, kSeekFromEnd, -1);
  EXPECT_EQ(dos_read_directory(opened.handle, 0, 2).count, 1);
  dos_close(opened.handle);
}

TEST_F(PosixFilesTest, AWriteOfNothingLeavesTheFileAlone) {
  HandleResult created = dos_create(dos("F"));
  ASSERT_FALSE(created.failed);
  std::memcpy(host_bytes(dos_input_window()), "abc", 3);
  EXPECT_EQ(dos_write_window(created.handle, 3).count, 3);
  CountResult none = dos_write_window(created.handle, 0);
  EXPECT_FALSE(none.failed);
  EXPECT_EQ(none.count, 0);
  dos_close(created.handle);
  EXPECT_EQ(read_file("F"), "abc");
}

}  // namespace
