// The seed archives and tails; see seed_archives.h.
#include "tests/fuzz/seed_archives.h"

#include <string_view>

#include "packer/container/archive_writer.h"
#include "packer/method1/block_encoder.h"
#include "tests/support/stream_builder.h"
#include "tests/support/worked_example.h"

namespace {

// Stands in for the stub program: the in-memory platform never runs it, only its length counts.
const Bytes kStub = {'M', 'Z', 'S', 'T', 'U', 'B', 0, 0, 'S', 'E', 'T', 'U', 'P', '.', 'E', 'X'};

// Indexes into the fuzz case's word tables (fuzz_case.cpp).
constexpr uint8_t kNoWord = 0;
constexpr uint8_t kDestinationOut = 1;
constexpr uint8_t kDestinationDriveOut = 5;
constexpr uint8_t kDestinationLong = 10;
constexpr uint8_t kPatternAll = 1;
constexpr uint8_t kPatternTxt = 3;
constexpr uint8_t kPatternSub = 4;
constexpr uint8_t kPatternQuestionMarks = 6;
constexpr uint8_t kPatternReadme = 8;
constexpr uint8_t kPatternSubNoName = 12;

// The worked example of the format as a block: 14 stream bytes, one chunk.
Bytes worked_example_block() {
  return compressed_block(kWorkedExampleStream, kWorkedExampleOutput, 1);
}

}  // namespace

Bytes text_bytes(size_t size, uint32_t seed) {
  static const char kWords[] = "the quick brown fox jumps over a lazy dog\r\n";
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(kWords[(i + (seed >> 28)) % (sizeof kWords - 1)]);
  }
  return bytes;
}

Bytes prose_bytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"archive", "stub",  "block", "chunk", "table", "the",
                                       "of",      "and",   "file",  "name",  "DOS",   "a",
                                       "to",      "bytes", "match", "window"};
  Bytes bytes;
  while (bytes.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const char* word = kWords[(seed >> 16) % 16];
    bytes.insert(bytes.end(), word, word + std::string_view(word).size());
    bytes.push_back((seed >> 8) % 11 == 0 ? '\n' : ' ');
  }
  bytes.resize(size);
  return bytes;
}

Bytes binary_bytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

BuiltArchive several_records_archive() {
  return build_archive(kStub, {
                                  {"",
                                   {{"README", stored_block(text_bytes(300, 1))},
                                    {"MAIN.TXT", stored_block(text_bytes(1200, 2))}}},
                                  {"SUB\\", {{"DATA.BIN", stored_block(binary_bytes(2000, 3))}}},
                                  {"SUB\\DEEP\\", {{"MAN.TXT", worked_example_block()}}},
                              });
}

Bytes multi_chunk_block(Bytes* contents) {
  // Each chunk (15,293 bytes out): 256 fresh literal bytes, then matches of period 256 and, from
  // the third chunk on, matches that reach back 30,000 bytes into earlier chunks' output, which
  // after the fourth chunk lies behind a flush.
  std::vector<std::vector<ChunkCommand>> chunks;
  for (uint32_t chunk = 0; chunk < 6; ++chunk) {
    std::vector<ChunkCommand> commands;
    commands.push_back({binary_bytes(256, chunk + 10), 256, 3000});
    for (int i = 0; i < 4; ++i) {
      uint32_t distance = chunk < 2 ? 256 : 30000 - 7 * static_cast<uint32_t>(i);
      commands.push_back({text_bytes(5, chunk * 4 + static_cast<uint32_t>(i)), distance, 3000});
    }
    commands.push_back({text_bytes(17, chunk), 0, 0});
    chunks.push_back(commands);
  }
  Bytes unpacked;
  Bytes stream = write_chunks(chunks, &unpacked);
  if (contents) *contents = unpacked;
  return compressed_block(stream, unpacked, 6);
}

BuiltArchive multi_chunk_archive() {
  return build_archive(kStub, {{"", {{"MULTI.DAT", multi_chunk_block()}}}});
}

Bytes packer_archive() {
  // A host stub needs the marker behind which the packer puts builtin_name.
  std::string stub_text = std::string("HOSTSTUB") + std::string(sfx::kBuiltinNameMarker);
  Bytes stub(stub_text.begin(), stub_text.end());
  stub.resize(stub.size() + sfx::kBuiltinNameBytes, 0);
  Bytes noise = binary_bytes(3000, 31);
  std::vector<sfx::ArchiveRecord> records = {
      {"", {{"README.TXT", sfx::encode_block(text_bytes(5000, 32), 9)}}},
      {"SUB\\", {{"DATA.BIN", sfx::encode_block(binary_bytes(2500, 33), 0)}}},
      {"SUB\\DEEP\\",
       {{"BOOK.TXT", sfx::encode_block(prose_bytes(100000, 34), 6)},
        {"NOISE.BIN", *sfx::encode_compressed_block(noise, 6)}}},
  };
  return sfx::write_self_extracting(stub, records, "SETUP.EXE");
}

BuiltArchive stored_archive(size_t size) {
  return build_archive(kStub, {{"", {{"BIG.BIN", stored_block(binary_bytes(size, 7))}}}});
}

std::vector<SeedCase> seed_cases() {
  Bytes records = several_records_archive().file;
  Bytes multi = multi_chunk_archive().file;
  Bytes packed = packer_archive();
  Bytes refill =
      build_archive(
          kStub, {{"", {{"NOISE.BIN", *sfx::encode_compressed_block(binary_bytes(62000, 35), 1)}}}})
          .file;
  std::vector<SeedCase> seeds = {
      {"records-all", 0, kDestinationOut, kNoWord, kNoWord, records, 4},
      {"records-txt-recursive", kFuzzRecurse, kDestinationOut, kPatternTxt, kNoWord, records, 2},
      {"records-sub-two-passes", kFuzzNamesOnly | kFuzzOneLine, kDestinationDriveOut, kPatternSub,
       kPatternReadme, records, 2},
      // "-r -e M???.TXT": no destination, so the empty pattern first, then M???.TXT everywhere.
      {"records-options-first", kFuzzOptionsFirst | kFuzzRecurse | kFuzzStopOnError, kNoWord,
       kPatternQuestionMarks, kNoWord, records, 6},
      // Every path passes 79 bytes and is refused, so -e stops at the first entry.
      {"records-long-destination", kFuzzStopOnError, kDestinationLong, kPatternAll, kNoWord,
       records, 0},
      {"records-silent", kFuzzSilent, kDestinationOut, kNoWord, kNoWord, records, 4},
      {"multi-chunk", 0, kDestinationOut, kNoWord, kNoWord, multi, 1},
      {"multi-chunk-keep-packed", kFuzzKeepPacked, kDestinationOut, kNoWord, kNoWord, multi, 1},
      {"stored-two-pieces", kFuzzOneLine, kDestinationOut, kNoWord, kNoWord,
       stored_archive(61441).file, 1},
      {"empty-directory", 0, kDestinationOut, kNoWord, kNoWord, build_archive(kStub, {}).file, 0},
      {"packer-all", 0, kDestinationOut, kNoWord, kNoWord, packed, 4},
      {"packer-keep-packed-recursive", kFuzzKeepPacked | kFuzzRecurse, kDestinationOut, kPatternTxt,
       kNoWord, packed, 2},
      // "OUT SUB\\ -n -l *.*": SUB\\ has an empty name part and takes all four; *.* without -r
      // only the root's README.TXT.
      {"packer-sub-one-line", kFuzzOneLine | kFuzzNamesOnly, kDestinationOut, kPatternSubNoName,
       kPatternAll, packed, 5},
      // Host faults: a write limit inside the second flush, and DOS 2, under which the stub
      // opens its builtin_name, which is not there.
      {"multi-chunk-full-disk", 0, kDestinationOut, kNoWord, kNoWord, multi, 0, 5},
      {"multi-chunk-short-write", kFuzzStopOnError, kDestinationOut, kNoWord, kNoWord, multi, 0,
       5 | kFuzzShortWrite},
      {"records-dos2", 0, kDestinationOut, kNoWord, kNoWord, records, 0, kFuzzDos2},
      // A stream longer than the window, so that decoding refills it between chunks.
      {"compressed-refill", 0, kDestinationOut, kNoWord, kNoWord, refill, 1},
  };
  return seeds;
}
