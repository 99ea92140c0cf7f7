// DOS paths to host paths: separators, drive prefixes, resolution by case, the listing cache.
#include "platform/posix/host_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/dos_services.h"
#include "platform/posix/folder_listings.h"
#include "scratch_dir.h"

namespace {

std::string mapped(const std::string& dos_path) {
  char host_path[kHostPathBytes];
  if (map_dos_path(reinterpret_cast<const uint8_t*>(dos_path.c_str()), host_path,
                   sizeof host_path) == kPathTooLong) {
    return "<refused>";
  }
  return host_path;
}

class HostPathsTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    std::filesystem::create_directories("Docs/Sub");
    write_file("readme.txt", "r");
    write_file("MIXED", "upper");
    write_file("mixed", "lower");
    write_file("Mixed", "title");
    write_file("Pair", "title");
    write_file("pair", "lower");
  }
};

TEST_F(HostPathsTest, MapsSeparatorsDrivesAndCase) {
  struct Case {
    const char* dos_path;
    const char* host_path;
  } cases[] = {
      {"README.TXT", "readme.txt"},    // found by case
      {"C:README.TXT", "readme.txt"},  // drive prefix dropped, relative stays relative
      {"c:\\TMP", "/tmp"},             // X:\ is the host root; resolved by case there too
      {"\\PROC\\SELF\\EXE", "/proc/self/exe"},
      {"/proc/self/exe", "/proc/self/exe"},        // the own path behind the environment, as it is
      {"DOCS\\SUB\\NEW.TXT", "Docs/Sub/NEW.TXT"},  // a new name is kept as composed
      {"DOCS\\SUBWAY", "Docs/SUBWAY"},  // the known folder Docs/Sub ends at a component's end
      {"docs\\sub", "Docs/Sub"},        // the same folder, composed in another case
      {"NEW\\docs\\README.TXT", "NEW/docs/README.TXT"},  // nothing below a missing level
      {".\\DOCS\\NONE", "./Docs/NONE"},  // caches the listing of ./Docs/, which lacks ".."
      {".\\DOCS\\..\\README.TXT", "./Docs/../readme.txt"},
      {"DOCS\\\\SUB\\", "Docs//Sub/"},  // empty components kept
      {"MIXED", "MIXED"},               // the exact name first
      {"mixed", "mixed"},
      {"MiXeD", "MIXED"},  // among names differing only in case, the one in upper case
      {"PAIR", "pair"},    // else the one in lower case, though "Pair" sorts first
      {"README.TXT\\X", "readme.txt/X"},  // a file where a folder is expected: left to open
      {"1:A", "1:A"},                     // only a letter makes a drive prefix
      {"X:", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.dos_path), c.host_path) << c.dos_path;
}

// The destination's levels are the user's words: a name that exists as typed is that level,
// whatever else stands beside it in another case. Only the levels below it are the archive's.
TEST_F(HostPathsTest, TheDestinationsLevelsAreTakenAsTyped) {
  for (const char* folder :
       {"shared/mydir", "shared/MYDIR", "shared/Mydir", "shared/Other", "shared/other"}) {
    std::filesystem::create_directories(folder);
  }
  struct Case {
    const char* destination;
    const char* dos_path;
    const char* host_path;
  } cases[] = {
      {"shared/mydir", "SHARED\\MYDIR\\A.TXT", "shared/mydir/A.TXT"},
      {"shared/Mydir", "SHARED\\MYDIR\\A.TXT", "shared/Mydir/A.TXT"},
      {"shared/mydir", "SHARED\\MYDIR", "shared/mydir"},  // a level the core makes
      {"c:shared/mydir", "C:SHARED\\MYDIR\\A.TXT", "shared/mydir/A.TXT"},
      // Each level on its own: one that does not exist as typed goes by case, the next as typed.
      {"SHARED/mydir", "SHARED\\MYDIR\\A.TXT", "shared/mydir/A.TXT"},
      {"shared/MyDir", "SHARED\\MYDIR\\A.TXT", "shared/MYDIR/A.TXT"},
      {"shared/OTHER", "SHARED\\OTHER\\A.TXT", "shared/other/A.TXT"},
      // Below the destination the archive's name counts, not a destination word of that name.
      {"shared", "SHARED\\MYDIR\\A.TXT", "shared/MYDIR/A.TXT"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(set_command_tail(1, &c.destination), kTailSet);
    EXPECT_EQ(mapped(c.dos_path), c.host_path) << c.destination << " " << c.dos_path;
  }
  set_command_tail(0, nullptr);
}

TEST_F(HostPathsTest, RefusesAPathThatDoesNotFitTheHostBuffer) {
  EXPECT_EQ(mapped(std::string(kHostPathBytes, 'A')), "<refused>");
  EXPECT_EQ(mapped(std::string(kHostPathBytes - 1, 'A')), std::string(kHostPathBytes - 1, 'A'));
}

// Guards the quadratic lookup: every name created in a folder must be found by case from the
// cached listing, which the platform keeps current, without reading the folder at all.
TEST_F(HostPathsTest, ReadsAFolderOnceAndKeepsItsListingCurrent) {
  dos_make_directory(reinterpret_cast<const uint8_t*>("BIG"));
  uint32_t reads_before = folder_listing_reads();
  constexpr int kNames = 3000;
  for (int i = 0; i < kNames; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "BIG\\F%04d", i);
    HandleResult created = dos_create(reinterpret_cast<const uint8_t*>(name));
    ASSERT_FALSE(created.failed) << name;
    dos_close(created.handle);
  }
  for (int i = 0; i < kNames; i += 7) {
    char lower[24], host[24];
    std::snprintf(lower, sizeof lower, "big\\f%04d", i);
    std::snprintf(host, sizeof host, "BIG/F%04d", i);
    ASSERT_EQ(mapped(lower), host);
  }
  // BIG was made by the platform, so its listing is known without a read, and the scratch
  // folder's was read to make it.
  EXPECT_EQ(folder_listing_reads() - reads_before, 0u);
}

// Entries may take turns across many folders that already hold files: each folder's listing is
// read once however the names alternate, never again for a later turn.
TEST_F(HostPathsTest, ReadsEachFolderOnceWhateverTheOrderOfNames) {
  constexpr int kFolders = 20, kTurns = 4;
  for (int folder = 0; folder < kFolders; ++folder) {
    std::string name = "many/d" + std::to_string(folder);
    std::filesystem::create_directories(name);
    write_file(name + "/old.txt", "o");
  }
  uint32_t reads_before = folder_listing_reads();
  for (int turn = 0; turn < kTurns; ++turn) {
    for (int folder = 0; folder < kFolders; ++folder) {
      std::string folder_name = "MANY\\D" + std::to_string(folder);
      std::string name = folder_name + "\\NEW" + std::to_string(turn);
      dos_close(dos_create(reinterpret_cast<const uint8_t*>(name.c_str())).handle);
      ASSERT_EQ(mapped(folder_name + "\\OLD.TXT"), "many/d" + std::to_string(folder) + "/old.txt");
    }
  }
  // The folders, many/ and the scratch folder (to find many/ by case), each once.
  EXPECT_EQ(folder_listing_reads() - reads_before, kFolders + 2u);
}

TEST_F(HostPathsTest, ANewFolderIsFoundByCaseRightAfterItIsMade) {
  EXPECT_EQ(mapped("docs\\NEWDIR"), "Docs/NEWDIR");  // caches the listing of Docs
  dos_make_directory(reinterpret_cast<const uint8_t*>("DOCS\\NEWDIR"));
  EXPECT_EQ(mapped("docs\\newdir\\A"), "Docs/NEWDIR/A");  // not from the stale listing
}

}  // namespace
