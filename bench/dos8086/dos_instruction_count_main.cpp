// Counts the instructions a DOS stub executes per output byte, under Unicorn, and models the
// time an 8088 at 4.77 MHz would take for a 360 KB floppy's worth of output.
//
//   dos_instruction_count [--stub=IMAGE]... [--corpus=DIR] [--level=N] [--hot=N] [--files]
//                         [--jobs=N] [FOLDER...]
//
// Each file of each set (Canterbury and Calgary below --corpus, and every FOLDER given) is packed
// at --level (default 9) into a self-extracting file of its own behind each stub, run with the
// tail "OUT" on the emulated DOS of the tests, and checked to come out whole. Instructions are
// the emulator's own count, a REP string instruction once; its further elements are counted
// apart. For a stub whose image passes the 8086 sweep, the 8088 cost model (cost_8088.h) turns
// the run's per-instruction profile into cycles; --hot=N lists its N costliest instructions
// over all files, by image offset, which is where a change to the stub pays. The stack line is
// the lowest SP at any block's start. Without --stub, the build's two DOS stubs are measured;
// without --corpus, the corpora of the build's SFX_CORPUS_DIR.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/dos8086/cost_8088.h"
#include "packer/container/archive_writer.h"
#include "packer/method1/block_encoder.h"
#include "tests/dos/i8086/i8086_decoder.h"
#include "tests/dos/i8086/image_sweep.h"
#include "tests/dos/i8086/unicorn_dos.h"

namespace fs = std::filesystem;

namespace {

// Packs every input file once, then runs each packed file behind each stub in the emulator and
// prints the figures as Markdown tables. The packed blocks do not depend on the stub, so pack_sets
// comes before the loop over stubs. Within one stub, measure spreads the files over worker threads
// that fold their counts into one StubResult under a lock. It also decides whether the stub is
// 8086 code, and without that no cycle figure is computed or printed. A failed file does not stop
// the run but turns the exit status to 1.
constexpr double kClockHz = 4.77e6;
constexpr double kFloppyBytes = 360 * 1024;

// A file that cannot be opened gives an empty buffer, the same as an empty file; main takes an
// empty stub image to mean that it could not be read.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The defaults apply when an option is absent. An empty stubs list is filled in by parse, and hot
// at 0 leaves out the table of costliest instructions.
struct Options {
  std::vector<std::string> stubs;
  std::string corpus = SFX_CORPUS_DIR;
  std::vector<std::string> folders;
  int level = 9;
  size_t hot = 0;
  bool files = false;
  unsigned jobs = 4;
};

// The contents are kept beside the packed block because measure compares them with what the stub
// writes out.
struct PackedFile {
  std::string set;
  std::string name;
  Bytes contents;
  Bytes block;
};

// Sums for one file, one set or all sets. The cycles stay 0 for a stub that is not 8086 code.
struct Totals {
  uint64_t bytes = 0;
  uint64_t instructions = 0;
  uint64_t repeats = 0;
  uint64_t cycles = 0;
};

// The worker threads of measure share one of these, and they change the maps, the failures and
// lowest_sp only while holding its lock.
struct StubResult {
  std::string path;
  Bytes image;
  bool is_8086 = false;
  std::map<std::string, Totals> sets;
  std::map<std::string, Totals> files;
  std::map<uint32_t, uint64_t> cycles_at;  // image offset -> cycles over every file
  // The highest 16-bit value, so the first run's lowest SP replaces it in the std::min of measure.
  uint16_t lowest_sp = 0xFFFF;
  std::vector<std::string> failures;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* prefix) -> const char* {
      // Returns the text after the prefix, or null if the argument does not start with it:
      // "--hot=20" with "--hot=" gives "20". The pointer goes into argv, not into arg, so it
      // outlives this iteration.
      return arg.rfind(prefix, 0) == 0 ? argv[i] + std::strlen(prefix) : nullptr;
    };
    if (const char* v = value("--stub=")) {
      options.stubs.push_back(v);
    } else if (const char* v = value("--corpus=")) {
      options.corpus = v;
    } else if (const char* v = value("--level=")) {
      options.level = std::atoi(v);
    } else if (const char* v = value("--hot=")) {
      options.hot = static_cast<size_t>(std::atoi(v));
    } else if (const char* v = value("--jobs=")) {
      // At least one job, since parallel_for with no workers would return without having run
      // anything.
      options.jobs = static_cast<unsigned>(std::max(1, std::atoi(v)));
    } else if (arg == "--files") {
      // This and the options above must be tested before the general "--" case, which rejects
      // whatever is left, "--hot" without its equals sign included.
      options.files = true;
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return false;
    } else {
      options.folders.push_back(arg);
    }
  }
  if (options.stubs.empty()) {
    for (const char* stub : {SELFEXTRACT_8086_STUB, SELFEXTRACT_386_STUB}) {
      // A build may define a stub's path as empty, and such a stub is left out. If both are, the
      // list stays empty and main prints the usage.
      if (*stub) options.stubs.push_back(stub);
    }
  }
  return true;
}

// Runs job once for each index below count. The workers draw indexes from one shared counter, so a
// long file holds up only its own worker. With 3 items and 2 workers, 0 and 1 are drawn first,
// whoever finishes first takes 2, and each worker stops on drawing 3 or more. Joining before the
// return keeps the captured references valid. Jobs run at the same time and must guard whatever
// they share.
void parallel_for(size_t count, unsigned jobs, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < jobs; ++w) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

std::vector<PackedFile> pack_sets(const Options& options) {
  std::vector<std::pair<std::string, fs::path>> sets = {
      {"canterbury", fs::path(options.corpus) / "canterbury"},
      {"calgary", fs::path(options.corpus) / "calgary"}};
  for (const std::string& folder : options.folders) {
    // The last path component names the set, so a folder bench/texts appears as "texts".
    sets.push_back({fs::path(folder).filename().string(), folder});
  }
  std::vector<PackedFile> files;
  for (const auto& [set, folder] : sets) {
    std::vector<fs::path> paths;
    std::error_code error;
    // With the error code, a folder that cannot be opened yields an empty range instead of an
    // exception, and the message below reports it.
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    if (paths.empty()) std::fprintf(stderr, "no files below %s\n", folder.c_str());
    // Directory order is unspecified; sorting makes the order of the jobs the same from run to
    // run.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
      files.push_back({set, fs::relative(path, folder).string(), read_file(path), {}});
    }
  }
  // No lock is needed: the vector no longer grows, and each job writes only the block of its own
  // element.
  parallel_for(files.size(), options.jobs, [&](size_t i) {
    files[i].block = sfx::encode_block(files[i].contents, options.level);
  });
  return files;
}

void measure(StubResult& stub, const std::vector<PackedFile>& files, unsigned jobs) {
  const i8086::Sweep sweep = i8086::sweep_image(stub.image);
  // Set before the workers start, which then only read it.
  stub.is_8086 = sweep.ok();
  const i8086::MzImage image = sweep.image;
  std::mutex lock;
  parallel_for(files.size(), jobs, [&](size_t i) {
    const PackedFile& file = files[i];
    i8086::DosMachineRun run;
    run.program_path = "C:\\BENCH.EXE";
    // The archive holds one file, FILE.DAT, and the tail names the folder OUT, hence the path
    // OUT/FILE.DAT looked up after the run.
    run.program =
        sfx::write_self_extracting(stub.image, {{"", {{"FILE.DAT", file.block}}}}, "BENCH.EXE");
    run.tail = "OUT";
    // The profile is used only for the cost model, which covers 8086 code alone.
    run.profile = stub.is_8086;
    run.count_every_instruction = true;
    run.block_budget = 4'000'000'000;
    const i8086::DosMachineOutcome outcome = i8086::run_dos_program(run);
    Totals totals;
    totals.bytes = file.contents.size();
    totals.instructions = outcome.counted_instructions;
    totals.repeats = outcome.counted_repeats;
    std::map<uint32_t, uint64_t> cycles_at;
    if (stub.is_8086) {
      for (const auto& [offset, profile] : outcome.profile) {
        // Profile offsets count from the end of the MZ header, so the header's size is added to
        // index the stub's file: with a 32-byte header, offset 0x10 is byte 48. The second
        // argument is what remains of the image, which bounds the decoder.
        const i8086::Instruction instruction =
            i8086::decode(&stub.image[image.header_bytes + offset], image.image_bytes - offset);
        const uint64_t cycles = cycles_8088(instruction, profile);
        cycles_at[offset] += cycles;
        totals.cycles += cycles;
      }
    }
    const auto written = outcome.tree.find("OUT/FILE.DAT");
    // A run counts as whole only if it completed, ended with exit status 1 and wrote exactly the
    // original bytes. The lookup is tested before it is dereferenced.
    const bool whole = outcome.completed && outcome.exit_status == 1 &&
                       written != outcome.tree.end() &&
                       written->second == std::string(file.contents.begin(), file.contents.end());
    // Everything above works on the job's own data, so packing and emulation overlap freely and
    // only this merging is serial.
    std::lock_guard<std::mutex> guard(lock);
    if (!whole) {
      // The fallback text also covers a missing output file or another exit status when the
      // emulator gave no reason.
      stub.failures.push_back(file.set + "/" + file.name + ": " +
                              (outcome.failure.empty() ? "the output differs" : outcome.failure));
    }
    // Counts of a failed run are added too, so a table followed by FAILED lines includes them.
    Totals& set = stub.sets[file.set];
    set.bytes += totals.bytes;
    set.instructions += totals.instructions;
    set.repeats += totals.repeats;
    set.cycles += totals.cycles;
    stub.files[file.set + "/" + file.name] = totals;
    for (const auto& [offset, cycles] : cycles_at) stub.cycles_at[offset] += cycles;
    stub.lowest_sp = std::min(stub.lowest_sp, outcome.lowest_sp);
  });
}

void print_row(const std::string& name, const Totals& t, bool is_8086) {
  // An empty set or file divides by 1 instead of 0.
  const double bytes = static_cast<double>(std::max<uint64_t>(t.bytes, 1));
  std::printf("| %s | %llu | %.2f | %.2f |", name.c_str(), static_cast<unsigned long long>(t.bytes),
              static_cast<double>(t.instructions) / bytes, static_cast<double>(t.repeats) / bytes);
  if (is_8086) {
    const double per_byte = static_cast<double>(t.cycles) / bytes;
    // The last column scales the cycles per byte to the floppy's 368640 bytes: 100 cycles per byte
    // make 36864000 cycles, or 7.7 seconds at 4.77 MHz.
    std::printf(
        " %.1f | %.1f | %.1f |\n", per_byte,
        static_cast<double>(t.cycles) / static_cast<double>(std::max<uint64_t>(t.instructions, 1)),
        per_byte * kFloppyBytes / kClockHz);
  } else {
    std::printf(" - | - | - |\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options) || options.stubs.empty()) {
    std::fprintf(stderr,
                 "usage: dos_instruction_count [--stub=IMAGE]... [--corpus=DIR] [--level=N] "
                 "[--hot=N] [--files] [--jobs=N] [FOLDER...]\n");
    return 2;
  }
  const std::vector<PackedFile> files = pack_sets(options);
  std::printf("# Instructions per output byte under Unicorn, level %d\n\n", options.level);
  std::printf(
      "Instructions: the emulator's count, a REP string instruction once; REP elements apart. "
      "8088 cycles: the model of bench/dos8086/cost_8088.h; seconds: for %.0f bytes of output "
      "at %.2f MHz, the CPU alone.\n\n",
      kFloppyBytes, kClockHz / 1e6);
  int status = 0;
  for (const std::string& path : options.stubs) {
    StubResult stub;
    stub.path = path;
    stub.image = read_file(path);
    if (stub.image.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    measure(stub, files, options.jobs);
    // The MZ header keeps the initial SP as a little-endian word at 0x10: bytes 80 07 give 0x0780.
    const uint16_t initial_sp = static_cast<uint16_t>(stub.image[0x10] | stub.image[0x11] << 8);
    std::printf("## %s (%zu bytes; %s)\n\n", fs::path(path).filename().c_str(), stub.image.size(),
                stub.is_8086 ? "8086 code" : "not 8086 code: no 8088 figures");
    std::printf(
        "| set | bytes out | instructions per byte | REP elements per byte | 8088 cycles per "
        "byte | cycles per instruction | s per 360 KB at 4.77 MHz |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    // Summed from the sets, and also the base for the shares in the hot table.
    Totals all;
    for (const auto& [name, totals] : stub.sets) {
      print_row(name, totals, stub.is_8086);
      all.bytes += totals.bytes;
      all.instructions += totals.instructions;
      all.repeats += totals.repeats;
      all.cycles += totals.cycles;
    }
    print_row("all", all, stub.is_8086);
    if (options.files) {
      std::printf(
          "\n| file | bytes out | instructions per byte | REP elements per byte | 8088 "
          "cycles per byte | cycles per instruction | s per 360 KB |\n");
      std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
      for (const auto& [name, totals] : stub.files) print_row(name, totals, stub.is_8086);
    }
    std::printf("\nstack: SP 0x%04X at the start, 0x%04X at the lowest (%d bytes)\n", initial_sp,
                stub.lowest_sp, initial_sp - stub.lowest_sp);
    if (options.hot && stub.is_8086) {
      std::vector<std::pair<uint64_t, uint32_t>> hot;
      for (const auto& [offset, cycles] : stub.cycles_at) hot.push_back({cycles, offset});
      // Sorting through reverse iterators puts the largest cycle count first; equal counts come
      // with the higher offset first.
      std::sort(hot.rbegin(), hot.rend());
      const i8086::MzImage image = i8086::read_mz_image(stub.image);
      std::printf("\n| image offset | bytes | share of the cycles |\n|---|---|---:|\n");
      for (size_t i = 0; i < hot.size() && i < options.hot; ++i) {
        const uint8_t* at = &stub.image[image.header_bytes + hot[i].second];
        const i8086::Instruction instruction = i8086::decode(at, image.image_bytes - hot[i].second);
        std::printf("| 0x%04X | %s | %.1f%% |\n", hot[i].second,
                    i8086::hex_bytes(at, instruction.length).c_str(),
                    100.0 * static_cast<double>(hot[i].first) /
                        static_cast<double>(std::max<uint64_t>(all.cycles, 1)));
      }
    }
    for (const std::string& failure : stub.failures) {
      std::printf("FAILED: %s\n", failure.c_str());
      status = 1;
    }
    std::printf("\n");
  }
  return status;
}
