// Reading ahead in the archive: whatever seeks and reads came before, a read gives exactly the
// file's bytes at its position, as a plain read(2) there would.
#include "platform/posix/read_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/dos_services.h"
#include "platform/host_regions.h"
#include "platform/posix/folder_listings.h"
#include "scratch_dir.h"
#include "unpack/stream_state.h"

namespace {

const uint8_t* dos(const char* path) {
  return reinterpret_cast<const uint8_t*>(path);
}

std::string noise(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, 0);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

enum Region : uint8_t { kWindow, kDirectory };

// A file opened through the platform beside what the core should see of it: every seek and read
// goes to both, and a read must give the model's count and bytes.
class ReadAheadTest : public ScratchDirTest {
 protected:
  void open_file(const std::string& contents) {
    content_ = contents;
    write_file("archive", content_);
    HandleResult opened = dos_open_read(dos("ARCHIVE"));
    ASSERT_FALSE(opened.failed);
    handle_ = opened.handle;
    position_ = 0;
  }
  void TearDown() override {
    dos_close(handle_);
    ScratchDirTest::TearDown();
  }

  void seek(SeekOrigin origin, int32_t offset) {
    dos_seek(handle_, origin, offset);
    if (origin == kSeekFromStart) {
      position_ = static_cast<uint32_t>(offset);
    } else {
      int64_t from_end = static_cast<int64_t>(content_.size()) + offset;
      position_ = from_end < 0 ? content_.size() : static_cast<uint64_t>(from_end);
    }
  }

  // Reads count bytes at offset of the region and checks them against the model.
  void read_and_check(Region region, uint16_t offset, uint16_t count) {
    uint8_t* target =
        region == kWindow ? host_bytes(dos_input_window()) : host_bytes(dos_directory_buffer());
    CountResult got = region == kWindow ? dos_read_window(handle_, offset, count)
                                        : dos_read_directory(handle_, offset, count);
    uint64_t asked = std::min<uint64_t>(count, kRegionBytes - offset);
    uint64_t left = position_ < content_.size() ? content_.size() - position_ : 0;
    uint64_t expected = std::min(asked, left);
    std::string where = "at " + std::to_string(position_) + ", " + std::to_string(count) +
                        " bytes into " + (region == kWindow ? "the window" : "the directory");
    ASSERT_FALSE(got.failed) << where;
    ASSERT_EQ(got.count, expected) << where;
    ASSERT_TRUE(expected == 0 ||
                std::memcmp(target + offset, content_.data() + position_, expected) == 0)
        << where;
    position_ += expected;
  }

  std::string content_;
  FileHandle handle_ = 0;
  uint64_t position_ = 0;
};

// The requests an extraction makes, and the moments a buffer could serve stale bytes: a seek
// back into what it holds, a request that starts in it and ends past it, a seek past the end.
TEST_F(ReadAheadTest, ReadsAsTheUnpackerMakesThemGiveTheFilesBytes) {
  open_file(noise(3 * kReadAheadBytes + 12345, 1));
  constexpr bool kSeek = true, kOn = false;
  struct Step {
    bool seeks;  // kOn: reads on from where the last read ended
    SeekOrigin origin;
    int32_t offset;
    Region region;
    uint16_t region_offset;
    uint16_t count;
  } steps[] = {
      {kSeek, kSeekFromEnd, -4, kDirectory, 0, 4},     // the trailer
      {kSeek, kSeekFromStart, 100, kDirectory, 0, 8},  // the archive header
      {kOn, kSeekFromStart, 0, kDirectory, 8, 900},    // the directory
      {kSeek, kSeekFromStart, 1008, kWindow, 0, 8},    // a block header, then the rest of it
      {kOn, kSeekFromStart, 0, kWindow, 8, 10},
      {kOn, kSeekFromStart, 0, kWindow, 0, 3000},    // a small block's bytes
      {kSeek, kSeekFromStart, 1008, kWindow, 0, 8},  // back to bytes the buffer holds
      {kSeek, kSeekFromStart, 4026, kWindow, 0, 8},  // the next block, still in the buffer
      {kOn, kSeekFromStart, 0, kWindow, 8, 10},
      {kOn, kSeekFromStart, 0, kWindow, 0, 61440},    // a large block: starts in the buffer
      {kOn, kSeekFromStart, 0, kWindow, 0, 61440},    // and goes on past it
      {kSeek, kSeekFromStart, 30000, kWindow, 0, 8},  // behind the last read
      {kOn, kSeekFromStart, 0, kWindow, 0, 32767},    // across the buffer's end
      {kOn, kSeekFromStart, 0, kWindow, 0, 10},
      {kSeek, kSeekFromEnd, -20, kWindow, 0, 10},       // near the end: a short buffer
      {kOn, kSeekFromStart, 0, kWindow, 0, 61440},      // the last bytes: a short read
      {kOn, kSeekFromStart, 0, kWindow, 0, 8},          // at the end: nothing
      {kSeek, kSeekFromStart, 1 << 30, kWindow, 0, 8},  // past the end
      {kSeek, kSeekFromStart, INT32_MIN, kWindow, 0, 61440},
      {kSeek, kSeekFromStart, 0, kWindow, 0, 8},           // the buffer holds the start,
      {kSeek, kSeekFromEnd, -1000000, kWindow, 0, 8},      // yet before the start is the end
      {kSeek, kSeekFromStart, 5, kWindow, 0xFFF0, 0x100},  // kept inside the region
  };
  for (const Step& step : steps) {
    if (step.seeks) seek(step.origin, step.offset);
    read_and_check(step.region, step.region_offset, step.count);
    if (HasFatalFailure()) return;
  }
}

// Any mix of seeks and reads, against the model.
TEST_F(ReadAheadTest, AnyMixOfSeeksAndReadsGivesTheFilesBytes) {
  open_file(noise(200000, 2));
  std::mt19937 random(3);
  auto below = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  const uint16_t sizes[] = {8, 10, 61440, kReadAheadBytes - 1, kReadAheadBytes, 1};
  for (int step = 0; step < 4000; ++step) {
    switch (below(6)) {
      case 0:
        seek(kSeekFromStart, static_cast<int32_t>(below(content_.size() + 70000)));
        break;
      case 1:  // a small move, mostly within what the buffer holds
        seek(kSeekFromStart,
             static_cast<int32_t>(std::max<int64_t>(
                 0, static_cast<int64_t>(position_) + static_cast<int64_t>(below(600)) - 300)));
        break;
      case 2:
        seek(kSeekFromEnd, -static_cast<int32_t>(below(content_.size() + 100)));
        break;
      default:
        break;  // read on from where the last read ended
    }
    uint16_t count = below(2) == 0 ? sizes[below(6)] : static_cast<uint16_t>(1 + below(40000));
    uint16_t offset = static_cast<uint16_t>(below(3) == 0 ? below(65536) : 0);
    read_and_check(below(4) == 0 ? kDirectory : kWindow, offset, count);
    if (HasFatalFailure()) return;
  }
}

// Nothing remembers where the file ended: bytes added later are read, and bytes cut off past
// what the buffer holds are missing.
TEST_F(ReadAheadTest, TheEndOfTheFileIsNeverRemembered) {
  open_file("0123456789");
  read_and_check(kWindow, 0, 8);
  read_and_check(kWindow, 0, 8);  // short: the end of the file
  content_ += "abcdef";
  write_file("archive", content_);  // the same file, rewritten longer
  read_and_check(kDirectory, 0, 4);
  read_and_check(kDirectory, 0, 4);  // short again
  content_ += noise(3 * kReadAheadBytes, 4);
  write_file("archive", content_);
  read_and_check(kWindow, 0, 100);
  seek(kSeekFromStart, 40);  // back into what that read left in the buffer
  read_and_check(kWindow, 0, 8);
  seek(kSeekFromEnd, -4);
  read_and_check(kWindow, 0, 8);

  seek(kSeekFromStart, 0);
  read_and_check(kWindow, 0, 8);  // the buffer now holds the start of the file
  content_.resize(2 * kReadAheadBytes);
  std::filesystem::resize_file("archive", content_.size());
  seek(kSeekFromStart, static_cast<int32_t>(2 * kReadAheadBytes - 100));
  read_and_check(kWindow, 0, 1000);
  read_and_check(kWindow, 0, 10);
}

// A number that a closed file leaves is taken by the next file: its bytes, not the closed
// file's, are what reads give, and a file opened only for writing gives none.
TEST_F(ReadAheadTest, AReusedHandleNumberNeverReadsTheOldFile) {
  write_file("other", "other bytes");
  // The first create opens the destination's handle, which is kept; the numbers above it are
  // then the files' alone. The files below are written behind the platform's back.
  dos_close(dos_create(dos("FIRST")).handle);
  forget_folder_listings();
  open_file(noise(1000, 5));
  read_and_check(kWindow, 0, 8);
  close(handle_);  // behind the platform's back: no dos_close
  HandleResult other = dos_open_read(dos("OTHER"));
  ASSERT_FALSE(other.failed);
  ASSERT_EQ(other.handle, handle_);
  ASSERT_EQ(dos_read_window(other.handle, 0, 100).count, 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(host_bytes(dos_input_window())), 11),
            "other bytes");

  close(other.handle);
  HandleResult created = dos_create(dos("NEW"));
  ASSERT_FALSE(created.failed);
  ASSERT_EQ(created.handle, handle_);
  EXPECT_TRUE(dos_read_window(created.handle, 0, 8).failed);
}

// Positions from 2 GB to 4 GB - 1 are offsets from the start, for the handle that reads ahead
// and for any other. The file is sparse: a few KB on the disk.
TEST_F(ScratchDirTest, OffsetsFrom2GbOnReadTheBytesThere) {
  constexpr uint32_t kAcross2Gb = 0x7FFFFFFEu, kNear4Gb = 0xFFFFFFF8u;
  {
    std::ofstream big("big", std::ios::binary);
    big.seekp(kAcross2Gb) << "abcd";
    big.seekp(kNear4Gb) << "wxyz";
    ASSERT_TRUE(big.good());
  }
  HandleResult ahead = dos_open_read(dos("BIG"));
  HandleResult plain = dos_open_read(dos("BIG"));  // the second handle reads on its own
  ASSERT_FALSE(ahead.failed);
  ASSERT_FALSE(plain.failed);
  ASSERT_TRUE(reads_ahead(ahead.handle));
  ASSERT_FALSE(reads_ahead(plain.handle));
  for (FileHandle handle : {ahead.handle, plain.handle}) {
    SCOPED_TRACE(handle == ahead.handle ? "reading ahead" : "plain");
    dos_seek(handle, kSeekFromStart, static_cast<int32_t>(kAcross2Gb));
    ASSERT_EQ(dos_read_window(handle, 0, 4).count, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(host_bytes(dos_input_window())), 4), "abcd");
    dos_seek(handle, kSeekFromStart, static_cast<int32_t>(kNear4Gb));
    ASSERT_EQ(dos_read_window(handle, 0, 100).count, 4);  // the last bytes of the file
    EXPECT_EQ(std::string(reinterpret_cast<char*>(host_bytes(dos_input_window())), 4), "wxyz");
  }
  dos_close(plain.handle);
  dos_close(ahead.handle);
}

}  // namespace
