// Decoding speed of unpack_block against zlib's inflate and libdeflate's on the same files, in
// MB/s of output.
//
// Each corpus file is packed once at start-up, at our level 6 and level 9, with zlib at level 9
// and as a gzip -9 stream (zlib's level 9 in a gzip wrapper). A run of unpack_block reads the
// block from the in-memory platform and writes the file back to it, as the stub would through
// the disk; zlib's uncompress works from one buffer into another and checks its Adler-32,
// libdeflate's gzip decompression likewise with its CRC-32, as ours checks two CRC-16s.
// "corpus" decodes every file of Canterbury and Calgary in turn, "tree" every file of the folder
// given with --tree (make-tree-corpus builds it).
// Options beyond Google Benchmark's: --corpus=DIR (default SFX_CORPUS_DIR), --tree=DIR.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packer/method1/block_encoder.h"
#include "platform/memory/memory_platform.h"
#include "unpack/stream_state.h"

namespace {

// Measures how fast the same files are decoded from four packed forms, all made and held in memory
// before any timing starts. Loading packs each file, then decodes both of our blocks and the gzip
// stream once and compares them with the original, because the timed loops do not compare
// contents. Our decoder works through the global in-memory platform, to which unpack_once lends
// the block, while zlib and libdeflate go from buffer to buffer. The benchmarks hold pointers into
// the two file lists, so the lists must be complete before anything is registered and must not
// change afterwards.
struct PackedFile {
  std::string name;
  Bytes data;
  Bytes ours_6;
  Bytes ours_9;
  Bytes zlib_9;
  Bytes gzip_9;
};

// Built on the first call and alive until the program ends, which the pointers given to the
// benchmarks rely on.
std::vector<PackedFile>& corpus() {
  static std::vector<PackedFile> files;
  return files;
}

std::vector<PackedFile>& tree() {
  static std::vector<PackedFile> files;
  return files;
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ends the program if the encoder returns no block, so every loaded file has one at both levels.
Bytes ours(const Bytes& data, int level) {
  auto block = sfx::encode_compressed_block(data, level);
  if (!block) {
    std::fprintf(stderr, "a file needs more than 256 chunks\n");
    std::exit(1);
  }
  return *block;
}

Bytes zlib_compress(const Bytes& data) {
  // Holds the buffer's capacity on the way into compress2 and the packed length on the way out, to
  // which the buffer is then cut.
  uLongf size = compressBound(data.size());
  Bytes packed(size);
  if (compress2(packed.data(), &size, data.data(), data.size(), 9) != Z_OK) std::exit(1);
  packed.resize(size);
  return packed;
}

Bytes gzip_compress(const Bytes& data) {
  z_stream stream{};
  // Window bits of 15 select the 32 KB window, and the added 16 asks zlib for a gzip wrapper
  // instead of its own.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::exit(1);
  // The bound is taken after the stream is set up, as it depends on the settings. With that much
  // room one deflate call with Z_FINISH can take the whole file, so any result but Z_STREAM_END is
  // an error.
  Bytes packed(deflateBound(&stream, data.size()));
  // z_stream may declare its input pointer without const; deflate only reads through it.
  stream.next_in = const_cast<uint8_t*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::exit(1);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

// One decompressor serves every call and is never freed. The checks at load time create it, which
// keeps its allocation out of the timings.
libdeflate_decompressor* libdeflate() {
  static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  return decompressor;
}

// Sizes the output to the known length of the original and succeeds only if exactly that many
// bytes come out; a shorter result is caught by the size comparison, since libdeflate reports it
// as a success.
bool libdeflate_once(const PackedFile& file, Bytes& output) {
  output.resize(file.data.size());
  size_t size = 0;
  return libdeflate_gzip_decompress(libdeflate(), file.gzip_9.data(), file.gzip_9.size(),
                                    output.data(), output.size(), &size) == LIBDEFLATE_SUCCESS &&
         size == file.data.size();
}

// One unpack_block of block into "OUT"; the handles are closed and the logs cleared so that the
// platform's bookkeeping does not grow with the iterations. The block is lent to the platform as
// file "A" and taken back, not copied: the peers too decode from a buffer already in memory.
size_t unpack_once(Bytes& block) {
  MemoryPlatform& platform = memory_platform();
  Bytes& archive = platform.files["A"];
  // Until the second swap the caller's block holds whatever file "A" held before, so it must not
  // be used in between. This is also why the block is passed as a non-const reference.
  archive.swap(block);
  HandleResult in = dos_open_read(reinterpret_cast<const uint8_t*>("A"));
  HandleResult out = dos_create(reinterpret_cast<const uint8_t*>("OUT"));
  const UnpackResult result = unpack_block(in.handle, out.handle, dos_input_window(),
                                           dos_output_buffer(), dos_table_region(), 0);
  dos_close(in.handle);
  dos_close(out.handle);
  archive.swap(block);
  platform.reads.clear();
  platform.writes.clear();
  if (!result.ok) {
    std::fprintf(stderr, "unpack_block failed with code %d\n", result.code);
    std::exit(1);
  }
  // "OUT" stays in the platform after the call, and check_ours reads it from there.
  return platform.files["OUT"].size();
}

void check_ours(const PackedFile& file, Bytes& block) {
  unpack_once(block);
  if (memory_platform().files["OUT"] != file.data) {
    std::fprintf(stderr, "%s: our output differs\n", file.name.c_str());
    std::exit(1);
  }
}

// The file is not const because its block is lent out during each run. Any level but 9 selects the
// level 6 block.
void bench_ours(benchmark::State& state, PackedFile* file, int level) {
  Bytes& block = level == 9 ? file->ours_9 : file->ours_6;
  // Opening, creating and closing the files are inside the timed loop along with the decoding.
  for (auto _ : state) benchmark::DoNotOptimize(unpack_once(block));
  // Counts unpacked bytes, so the rate is one of output and can be compared between formats.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->data.size()));
  // Packed size over original size, so smaller is better: 40000 bytes for a file of 100000 give
  // 0.4.
  state.counters["ratio"] = double(block.size()) / double(file->data.size());
}

void bench_zlib(benchmark::State& state, const PackedFile* file) {
  Bytes output(file->data.size());
  for (auto _ : state) {
    // Set anew in each iteration, because uncompress reads it as the capacity and overwrites it
    // with the length produced.
    uLongf size = output.size();
    if (uncompress(output.data(), &size, file->zlib_9.data(), file->zlib_9.size()) != Z_OK) {
      state.SkipWithError("inflate failed");
      // SkipWithError only marks the run as failed; the loop has to be left explicitly.
      break;
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->data.size()));
  state.counters["ratio"] = double(file->zlib_9.size()) / double(file->data.size());
}

void bench_libdeflate(benchmark::State& state, const PackedFile* file) {
  Bytes output;
  for (auto _ : state) {
    if (!libdeflate_once(*file, output)) {
      state.SkipWithError("libdeflate failed");
      break;
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->data.size()));
  state.counters["ratio"] = double(file->gzip_9.size()) / double(file->data.size());
}

// The output of one pass over the set, which is one iteration of the bench_set functions.
int64_t total_bytes(const std::vector<PackedFile>* files) {
  int64_t total = 0;
  for (const PackedFile& file : *files) total += int64_t(file.data.size());
  return total;
}

// One iteration decodes the whole set, so large files weigh more in the rate than small ones.
// Three iterations over files of 2 MB in total count as 6 MB.
void bench_set_ours(benchmark::State& state, std::vector<PackedFile>* files, int level) {
  for (auto _ : state) {
    for (PackedFile& file : *files) {
      benchmark::DoNotOptimize(unpack_once(level == 9 ? file.ours_9 : file.ours_6));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total_bytes(files));
}

void bench_set_libdeflate(benchmark::State& state, const std::vector<PackedFile>* files) {
  Bytes output;
  for (auto _ : state) {
    for (const PackedFile& file : *files) {
      if (!libdeflate_once(file, output)) {
        state.SkipWithError("libdeflate failed");
        // A break would leave only the loop over the files, and the timed loop would go on.
        return;
      }
      benchmark::DoNotOptimize(output.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total_bytes(files));
}

void bench_set_zlib(benchmark::State& state, const std::vector<PackedFile>* files) {
  Bytes output;
  for (auto _ : state) {
    for (const PackedFile& file : *files) {
      // The buffer is shared by all files; once it has grown to the largest one, resizing no
      // longer allocates.
      output.resize(file.data.size());
      uLongf size = output.size();
      if (uncompress(output.data(), &size, file.zlib_9.data(), file.zlib_9.size()) != Z_OK) {
        state.SkipWithError("inflate failed");
        return;
      }
      benchmark::DoNotOptimize(output.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total_bytes(files));
}

// The paths come by value so that they can be sorted here, which fixes the order in which the
// files are decoded and registered. The base is cut from each path to make the name:
// canterbury/alice29.txt below the corpus folder.
void load_files(std::vector<std::filesystem::path> paths, const std::filesystem::path& base,
                std::vector<PackedFile>& files) {
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    PackedFile file;
    file.name = std::filesystem::relative(path, base).string();
    file.data = read_file(path);
    file.ours_6 = ours(file.data, 6);
    file.ours_9 = ours(file.data, 9);
    file.zlib_9 = zlib_compress(file.data);
    file.gzip_9 = gzip_compress(file.data);
    files.push_back(std::move(file));
  }
  // Starts the checks below on a freshly reset platform, once per list loaded.
  reset_memory_platform();
  Bytes output;
  for (PackedFile& file : files) {
    check_ours(file, file.ours_6);
    check_ours(file, file.ours_9);
    if (!libdeflate_once(file, output) || output != file.data) {
      std::fprintf(stderr, "%s: libdeflate's output differs\n", file.name.c_str());
      std::exit(1);
    }
  }
}

// Looks only at the files directly inside the two sets, whereas load_tree descends into
// subfolders. A missing set ends the program before any packing.
void load_corpus(const std::string& dir) {
  std::vector<std::filesystem::path> paths;
  for (const char* set : {"canterbury", "calgary"}) {
    if (!std::filesystem::is_directory(std::filesystem::path(dir) / set)) {
      std::fprintf(stderr, "no %s/ in %s: give the corpora's folder with --corpus=DIR\n", set,
                   dir.c_str());
      std::exit(2);
    }
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(dir) / set)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
  }
  load_files(paths, dir, corpus());
}

void load_tree(const std::string& dir) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  load_files(paths, dir, tree());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = SFX_CORPUS_DIR;
  std::string tree_dir;
  std::vector<char*> rest;
  // Starts at 0 to keep the program's name at the front of the rest, where Google Benchmark
  // expects it.
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      // 9 is the length of "--corpus=", as 7 below is that of "--tree=".
      dir = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--tree=", 7) == 0) {
      tree_dir = argv[i] + 7;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  load_corpus(dir);
  if (!tree_dir.empty()) load_tree(tree_dir);
  // Only the corpus gets a benchmark per file; the tree is timed as a set.
  for (PackedFile& file : corpus()) {
    benchmark::RegisterBenchmark(("ours_6/" + file.name).c_str(), bench_ours, &file, 6);
    benchmark::RegisterBenchmark(("ours_9/" + file.name).c_str(), bench_ours, &file, 9);
    benchmark::RegisterBenchmark(("zlib_9/" + file.name).c_str(), bench_zlib, &file);
    benchmark::RegisterBenchmark(("libdeflate_9/" + file.name).c_str(), bench_libdeflate, &file);
  }
  for (auto* set : {&corpus(), &tree()}) {
    // The tree is empty unless --tree was given.
    if (set->empty()) continue;
    const std::string name = set == &corpus() ? "corpus" : "tree";
    benchmark::RegisterBenchmark(("ours_6/" + name).c_str(), bench_set_ours, set, 6);
    benchmark::RegisterBenchmark(("ours_9/" + name).c_str(), bench_set_ours, set, 9);
    benchmark::RegisterBenchmark(("zlib_9/" + name).c_str(), bench_set_zlib, set);
    benchmark::RegisterBenchmark(("libdeflate_9/" + name).c_str(), bench_set_libdeflate, set);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
