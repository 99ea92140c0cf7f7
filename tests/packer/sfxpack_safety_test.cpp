// What sfxpack create does to protect what is already on the disk: the output is never an input
// nor a special file, inputs are packed only as they were scanned, a finished archive never
// replaces one that another run made meanwhile, and an interrupted run leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "cli_files.h"
#include "packer/files/file_identity.h"
#include "packer/files/input_file_reading.h"
#include "packer/files/output_safety.h"
#include "packer/names/name_map.h"
#include "packer/pack_error.h"
#include "run_program.h"
#include "test_data.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::marker_stub;
using testing::Ran;
using testing::run_program;
using testing::ScratchFolder;
using testing::slurp;
using testing::write_file;

// Must be an absolute path if it is to work everywhere here: create_and_disturb changes folder
// before execl, which would resolve a relative one against the scratch folder and does not search
// PATH.
const std::string kSfxpack = SFXPACK_PATH;

// Looks for the mark anywhere in a file name, at any depth, so OUT.EXE.sfxpack-1 in a subfolder
// counts. The folder must exist, since the iterator throws on a missing one.
bool temporary_file_left(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().find(".sfxpack-") != std::string::npos) return true;
  return false;
}

TEST(SfxpackOutput, RefusesAnOutputThatIsAnInputOrNoRegularFileAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;  // given the scratch folder, with in/ made
    std::vector<std::string> args;                 // behind "create --stub stub"
    const char* output;                            // must be unchanged afterwards
    std::string message;
  };
  const Case cases[] = {
      {"the output is the input file",
       [](const fs::path&) {},
       {"--force", "-o", "in/DATA.TXT", "in/DATA.TXT"},
       "in/DATA.TXT",
       "in/DATA.TXT: is one of the input files"},
      {"the output is a file inside the input folder",
       [](const fs::path&) {},
       {"--force", "-o", "in/README.TXT", "in"},
       "in/README.TXT",
       "in/README.TXT: is one of the input files"},
      {"the output is another name of an input (a hard link)",
       [](const fs::path& s) { fs::create_hard_link(s / "in/DATA.TXT", s / "OUT.EXE"); },
       {"--force", "-o", "OUT.EXE", "in"},
       "OUT.EXE",
       "OUT.EXE: is one of the input files"},
      {"the output is the stub",
       [](const fs::path&) {},
       {"--force", "-o", "stub", "in"},
       "stub",
       "stub: is the stub (stub)"},
      {"the output is a FIFO",
       [](const fs::path& s) { ASSERT_EQ(mkfifo((s / "OUT.EXE").c_str(), 0644), 0); },
       {"--force", "-o", "OUT.EXE", "in"},
       "OUT.EXE",
       "OUT.EXE: exists and is no regular file"},
      {"the output is a character device (made where root can)",
       [](const fs::path& s) {
         if (mknod((s / "OUT.EXE").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           ASSERT_EQ(mkfifo((s / "OUT.EXE").c_str(), 0644), 0);
         }
       },
       {"--force", "-o", "OUT.EXE", "in"},
       "OUT.EXE",
       "OUT.EXE: exists and is no regular file"},
      {"the output is a symbolic link",
       [](const fs::path& s) { fs::create_symlink("in/DATA.TXT", s / "OUT.EXE"); },
       {"--force", "-o", "OUT.EXE", "in"},
       "OUT.EXE",
       "OUT.EXE: exists and is no regular file"},
      {"the name map is the output spelt otherwise, before either exists",
       [](const fs::path&) {},
       {"-o", "OUT.EXE", "--name-map", "./OUT.EXE", "in"},
       nullptr,
       "./OUT.EXE: is the output itself"},
      {"the name map is the output through a link to its folder",
       [](const fs::path& s) { fs::create_directory_symlink(".", s / "here"); },
       {"-o", "in/../OUT.EXE", "--name-map", "here/OUT.EXE", "in"},
       nullptr,
       "here/OUT.EXE: is the output itself"},
      {"the inputs hold no file",
       [](const fs::path& s) { fs::create_directories(s / "empty/sub"); },
       {"-o", "OUT.EXE", "empty"},
       nullptr,
       "empty: no file to pack"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const fs::path& s = scratch.path();
    write_file(s / "stub", marker_stub("stub"));
    write_file(s / "in/DATA.TXT", "data");
    write_file(s / "in/README.TXT", "readme");
    c.prepare(s);
    fs::file_status before = c.output ? fs::symlink_status(s / c.output) : fs::file_status();
    std::string contents = c.output && fs::is_regular_file(before) ? slurp(s / c.output) : "";
    std::vector<std::string> args = {"create", "--stub", "stub"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran ran = run_program(kSfxpack, args, s);
    EXPECT_EQ(ran.status, 1) << c.what;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << c.what << ": " << ran.err;
    if (c.output) {
      EXPECT_EQ(fs::symlink_status(s / c.output).type(), before.type()) << c.what;
      if (fs::is_regular_file(before)) {
        EXPECT_EQ(slurp(s / c.output), contents) << c.what;
      }
    } else {
      EXPECT_FALSE(fs::exists(s / "OUT.EXE")) << c.what;
    }
    EXPECT_FALSE(temporary_file_left(s)) << c.what;
  }
}

// Where two spellings of one file escape the comparison of paths (a file system that ignores
// case, say), the open map is compared with the written archive by inode, and the archive stays.
TEST(SfxpackOutput, TheNameMapIsNeverWrittenOverTheArchive) {
  ScratchFolder scratch;
  fs::path archive = scratch.path() / "OUT.EXE", map = scratch.path() / "map.txt";
  write_file(archive, "the archive");
  int fd = open(archive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::optional<FileIdentity> written = identity_of(fd);
  close(fd);
  EXPECT_THROW(write_name_map(archive.string(), "A\tA\n", written), PackError);
  EXPECT_EQ(slurp(archive), "the archive");
  write_file(map, "an older and longer map");  // any other file at the name is replaced whole
  write_name_map(map.string(), "A\tA\n", written);
  EXPECT_EQ(slurp(map), "A\tA\n");

  // The same from the shell: standard output sent to the file that is also named as the map.
  write_file(scratch.path() / "stub", marker_stub("stub"));
  write_file(scratch.path() / "in" / "A.TXT", "a");
  Ran ran = run_program(
      "/bin/sh",
      {"-c", "'" + kSfxpack + "' create --stub stub -o - --force --name-map m.txt in > m.txt"},
      scratch.path());
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("m.txt: is the output itself"), std::string::npos) << ran.err;
  EXPECT_EQ(slurp(scratch.path() / "m.txt").substr(0, 4), "stub");
}

// Each way an input can differ from what the scan saw, applied before the read or while it runs.
TEST(SfxpackInputs, AFileThatIsNotAsScannedStopsTheRead) {
  struct Case {
    const char* what;
    bool during_read;  // applied from inside the read, after the first piece
    std::function<void(const fs::path&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"appended to before the read", false,
       [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more"; },
       "changed while being packed (its size went from"},
      {"appended to while being read", true,
       [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more"; },
       "changed while being packed (its size went from"},
      {"rewritten in place, same size", true,
       [](const fs::path& f) {
         // Opening with both in and out keeps the file's length, and the temporary stream is
         // closed at the end of this statement. The byte is therefore written before the time is
         // set below; a later flush would overwrite that time.
         std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).seekp(5) << 'X';
         // The access time is left alone, and the modification time becomes 12345 seconds after
         // the epoch, which no freshly written file has.
         timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         utimensat(AT_FDCWD, f.c_str(), times, 0);  // a coarse clock could hide the write
       },
       "changed while being packed (its modification time changed)"},
      {"attributes changed", false, [](const fs::path& f) { chmod(f.c_str(), 0600); },
       "its status-change time changed"},
      {"swapped for another file", false,
       [](const fs::path& f) {
         // The replacement has the same size and the same bytes, so only the file's identity can
         // give it away. It is written while the old file still exists, so the two cannot share an
         // inode number.
         write_file(f.string() + ".new", std::string(3 << 20, 'a'));
         fs::rename(f.string() + ".new", f);
       },
       "is no longer the file that was scanned"},
      {"swapped for a link", false,
       [](const fs::path& f) {
         // The link leads to a file of equal size and content, so a read that simply followed it
         // would notice nothing in the data.
         write_file(f.string() + ".elsewhere", std::string(3 << 20, 'a'));
         fs::remove(f);
         fs::create_symlink(f.filename().string() + ".elsewhere", f);
       },
       "is now a symbolic link"},
      {"swapped for a FIFO", false,
       [](const fs::path& f) {
         fs::remove(f);
         mkfifo(f.c_str(), 0644);
       },
       "a special file"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    fs::path file = scratch.path() / "INPUT.DAT";
    write_file(file, std::string(3 << 20, 'a'));  // more than one piece of the read
    // Taken before any change, this is the state that the read is held to.
    ScannedIdentity scanned = identify_input(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
    if (!c.during_read) c.change(file);
    bool changed = false;
    try {
      stream_scanned_file(file, scanned, [&](std::span<const uint8_t>) {
        // The callback runs once for each piece, but the flag lets the change happen only at the
        // first. In the cases changed before the read it is set without effect.
        if (c.during_read && !changed) c.change(file);
        changed = true;
      });
      ADD_FAILURE() << c.what << ": read without complaint";
    } catch (const PackError& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("INPUT.DAT: "), std::string::npos) << c.what << ": " << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
  }
  // The counterpart to the cases above: an untouched file must be read whole, all 9 bytes of
  // "unchanged", so a check that refused everything would fail here.
  ScratchFolder scratch;
  fs::path file = scratch.path() / "SAME.DAT";
  write_file(file, "unchanged");
  EXPECT_EQ(read_scanned_file(file, identify_input(file)).size(), 9u);
}

TEST(SfxpackOutput, WithoutForceAFinishedArchiveNeverReplacesAnotherOne) {
  ScratchFolder scratch;
  fs::path temp = scratch.path() / "OUT.EXE.sfxpack-test", output = scratch.path() / "OUT.EXE";
  write_file(temp, "ours");
  write_file(output, "made by another run meanwhile");
  try {
    // The output already exists when this call is made, as if another run had finished just
    // before. With false as the last argument the call must throw and leave both files as they
    // were.
    place_output(temp.string(), output, false);
    ADD_FAILURE() << "replaced the other archive";
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find("was created by another program"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(slurp(output), "made by another run meanwhile");
  EXPECT_TRUE(fs::exists(temp));  // the caller removes it
  // The same call with true replaces the output and uses up the temporary name.
  place_output(temp.string(), output, true);
  EXPECT_EQ(slurp(output), "ours");
  EXPECT_FALSE(fs::exists(temp));
}

// A create under the given file size limit, or stopped by signal_number as soon as its temporary
// file exists. Returns the raw wait status.
int create_and_disturb(const fs::path& folder, int signal_number, rlim_t size_limit) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (size_limit != RLIM_INFINITY) {
      rlimit limit{size_limit, size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    freopen("err.txt", "w", stderr);
    freopen("out.txt", "w", stdout);
    execl(kSfxpack.c_str(), kSfxpack.c_str(), "create", "-o", "out/OUT.EXE", "--stub", "stub", "in",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (signal_number != 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!temporary_file_left(folder / "out") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(pid, signal_number);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(SfxpackOutput, AnInterruptedCreateRemovesItsTemporaryFile) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchFolder scratch;
    write_file(scratch.path() / "stub", marker_stub("stub"));
    fs::create_directories(scratch.path() / "out");
    // Enough to keep level 9 busy well past the moment the signal comes.
    for (int i = 0; i < 8; ++i) {
      // Eight files of 2 MiB each, 16 MiB in all, with seeds 40 to 47 so that their contents
      // differ but repeat from run to run.
      std::vector<uint8_t> data = testing::text_like(2 << 20, 40 + i);
      write_file(scratch.path() / "in" / std::string("F").append(std::to_string(i)),
                 std::string(data.begin(), data.end()));
    }
    int status = create_and_disturb(scratch.path(), signal_number, RLIM_INFINITY);
    // The process must die of the signal itself; cleaning up and then calling exit would fail
    // here. Later checks depend on this, as WTERMSIG has a meaning only for a process ended by a
    // signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << ", status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_FALSE(temporary_file_left(scratch.path())) << "signal " << signal_number;
    EXPECT_FALSE(fs::exists(scratch.path() / "out/OUT.EXE"));
    EXPECT_NE(slurp(scratch.path() / "err.txt").find("interrupted"), std::string::npos);
  }
}

// The volumes of a set wait for their commit side by side: a signal removes every temporary file
// still registered, and none that was placed or given up already.
TEST(SfxpackOutput, AnInterruptRemovesEveryTemporaryFileOfASet) {
  ScratchFolder scratch;
  fs::path folder = scratch.path();
  pid_t pid = fork();
  if (pid == 0) {
    install_interrupt_cleanup();
    std::string kept, first, second;
    ::close(create_temporary_output(folder / "KEPT.EXE", kept));
    ::close(create_temporary_output(folder / "A.EXE", first));
    ::close(create_temporary_output(folder / "A2.EXE", second));
    forget_temporary_output(kept);  // as when it is placed under its name
    ::raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder))
    left.push_back(entry.path().filename().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("KEPT.EXE.sfxpack-", 0), 0u) << left[0];
}

// The child does not ignore SIGXFSZ itself: sfxpack must.
TEST(SfxpackOutput, AFileSizeLimitIsAWriteFailureThatRemovesTheTemporaryFile) {
  ScratchFolder scratch;
  write_file(scratch.path() / "stub", marker_stub("stub"));
  fs::create_directories(scratch.path() / "out");
  // Random bytes hardly compress, so 200000 of them cannot fit in an archive below the limit of
  // 65536 bytes, and a write is bound to fail.
  std::vector<uint8_t> data = testing::random_bytes(200000, 3);
  write_file(scratch.path() / "in/RANDOM.BIN", std::string(data.begin(), data.end()));
  int status = create_and_disturb(scratch.path(), 0, 65536);
  // By default SIGXFSZ kills the process, and execl keeps that default. A normal exit therefore
  // shows that the write came back with an error, which sfxpack could report and clean up after.
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(slurp(scratch.path() / "err.txt").find("write failed: File too large"),
            std::string::npos)
      << slurp(scratch.path() / "err.txt");
  EXPECT_FALSE(temporary_file_left(scratch.path()));
  EXPECT_FALSE(fs::exists(scratch.path() / "out/OUT.EXE"));
}

}  // namespace
}  // namespace sfx
