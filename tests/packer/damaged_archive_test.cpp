// `sfxpack list` and `sfxpack test` on damaged files: each fault is found and named, and no
// truncation or changed byte makes them crash or read outside the file (run under the sanitizer
// build to see the latter).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "packer/cli/commands.h"
#include "packer/container/archive_writer.h"
#include "packer/method1/block_encoder.h"
#include "packer/pack_error.h"
#include "run_program.h"
#include "test_data.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes small_archive() {
  std::string stub = "stub SELFEXTRACT-NAME" + std::string(13, '\0');
  std::vector<ArchiveRecord> records = {
      {"",
       {{"TEXT.TXT", encode_block(testing::text_like(20000, 1), 9)},
        {"RUNS.BIN", encode_block(testing::runs(90000, 2), 1)}}},
      {"SUB\\", {{"RAW.BIN", encode_block(testing::random_bytes(300, 3), 0)}}},
  };
  return write_self_extracting(Bytes(stub.begin(), stub.end()), records, "SETUP.EXE");
}

struct Verdicts {
  int list_status, test_status;
  std::string test_stderr;
};

// Runs list and test in this process on bytes written to a file; unusable containers come back
// as PackError, which the command line turns into exit status 1.
Verdicts judge(const Bytes& file_bytes) {
  testing::ScratchFolder scratch;
  std::string path = (scratch.path() / "F.EXE").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file_bytes.data()), file_bytes.size());
  auto status = [&](int (*command)(const std::string&)) {
    try {
      return command(path);
    } catch (const PackError&) {
      return 1;
    }
  };
  // The commands report on stdout and stderr: catch both in files for the time of the call.
  std::fflush(stdout);
  std::fflush(stderr);
  int saved_out = dup(1), saved_err = dup(2);
  int out = open((scratch.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open((scratch.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  dup2(err, 2);
  Verdicts v;
  v.list_status = status(run_list);
  v.test_status = status(run_test);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  for (int fd : {saved_out, saved_err, out, err}) close(fd);
  v.test_stderr = testing::slurp(scratch.path() / "err");
  return v;
}

TEST(DamagedArchive, SoundArchivePassesAndEachFaultIsNamed) {
  Bytes good = small_archive();
  ASSERT_EQ(judge(good).test_status, 0);
  const size_t h = 5 + 16 + 13;  // header_offset: the stub's length
  const size_t first_block = h + 8 + (2 + 1 + 13 + 13 + 1) + (2 + 5 + 12 + 1);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"directory_crc", [&](Bytes& f) { f[h + 7] ^= 1; }, "directory: directory_crc is"},
      {"packed byte", [&](Bytes& f) { f[first_block + 40] ^= 0x10; }, "TEXT.TXT: block at"},
      {"unpacked crc", [&](Bytes& f) { f[first_block + 13] ^= 1; }, "unpacked CRC"},
      {"entry name", [&](Bytes& f) { f[h + 8 + 3] = 't'; }, "name: byte 0x74 lies outside"},
      {"block offset", [&](Bytes& f) { f[h + 8 + 3 + 9] = 0xFF; }, "lies outside the blocks"},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.damage(bad);
    Verdicts v = judge(bad);
    EXPECT_EQ(v.test_status, 1) << c.what;
    EXPECT_NE(v.test_stderr.find(c.message), std::string::npos) << c.what << ": " << v.test_stderr;
  }
}

TEST(DamagedArchive, NoCutOrChangedByteCrashesListOrTest) {
  Bytes good = small_archive();
  std::mt19937 rng(42);
  for (size_t cut = 0; cut < good.size(); cut += 1 + rng() % 997) {
    Bytes bad(good.begin(), good.begin() + cut);
    Verdicts v = judge(bad);
    EXPECT_EQ(v.test_status, 1) << "cut at " << cut;
  }
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    for (int n = 1 + rng() % 3; n > 0; --n) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    judge(bad);  // any verdict, but no crash and no read outside the file
  }
}

}  // namespace
}  // namespace sfx
