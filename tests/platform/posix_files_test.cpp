// The file services over POSIX: create and its symbolic links, directories, transfers, seeks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos_services.h"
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
    std::memcpy(dos_output_buffer(), text.data(), text.size());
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
  mkfifo("pipe", 0666);  // no reader: the create must fail rather than hang
  for (const char* dos_path : {"TAKEN", "MISSING\\FILE", "PIPE", ""}) {
    EXPECT_TRUE(dos_create(dos(dos_path)).failed) << dos_path;
  }
}

// A name created by another process after the platform listed its folder is missing from the
// cached listing: the create takes it for new, yet must still replace a link and refuse a FIFO.
TEST_F(PosixFilesTest, ANameThatAppearsAfterTheListingIsStillNeverFollowed) {
  write_file("outside", "keep");
  ASSERT_TRUE(create_with("FIRST", "1"));  // lists the scratch folder
  std::filesystem::create_symlink("outside", "LATE");
  mkfifo("PIPE", 0666);
  ASSERT_TRUE(create_with("LATE", "new"));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("LATE")));
  EXPECT_EQ(read_file("LATE"), "new");
  EXPECT_EQ(read_file("outside"), "keep");
  EXPECT_TRUE(dos_create(dos("PIPE")).failed);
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
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dos_directory_buffer()) + 100, 4), "0123");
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
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dos_input_window()), 8), "abcdefgh");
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
  std::memcpy(dos_input_window(), "abc", 3);
  EXPECT_EQ(dos_write_window(created.handle, 3).count, 3);
  CountResult none = dos_write_window(created.handle, 0);
  EXPECT_FALSE(none.failed);
  EXPECT_EQ(none.count, 0);
  dos_close(created.handle);
  EXPECT_EQ(read_file("F"), "abc");
}

}  // namespace
