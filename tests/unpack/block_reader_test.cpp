// unpack_block over whole blocks: each case gives the archive, the faults, and the exact result,
// output file and transfer requests that must follow.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/block_builder.h"
#include "tests/support/stream_builder.h"
#include "tests/unpack/block_harness.h"

namespace {

using Sizes = std::vector<uint16_t>;

struct Expected {
  Bytes archive = {};
  std::string result = {};
  Bytes output = {};
  std::optional<Sizes> reads = std::nullopt;   // asked, per read request, when the case pins them
  std::optional<Sizes> writes = std::nullopt;  // asked, per write request
  uint16_t keep_packed = 0;
  std::function<void(MemoryPlatform&)> faults = nullptr;
  std::vector<std::pair<size_t, uint16_t>> read_at = {};  // (request index, asked) pinned alone
};

struct BlockCase {
  const char* name;
  std::function<Expected()> make;
};

// ctest shows a case by its name, not by the bytes of the record.
void PrintTo(const BlockCase& block_case, std::ostream* out) {
  *out << block_case.name;
}

Bytes prefix(const Bytes& bytes, size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + count);
}

// Flips the low bit of the stored unpacked and/or packed CRC.
Bytes with_wrong_crcs(Bytes block, bool unpacked, bool packed) {
  if (unpacked) block[13] ^= 1;
  if (packed) block[15] ^= 1;
  return block;
}

// A literal run of random bytes, then tail, sized so that the stream ends exactly at target, where
// the decoder's read-ahead word then stands. The run's value keeps its bit length whatever the
// exact size, so the bits of the run and the tail, and the words they reserve, stay the same.
void literals_ending_at(Script& script, size_t target, uint32_t seed,
                        const std::function<void(Script&)>& tail = nullptr) {
  const size_t guess = target - script.stream.size() - 8;
  Script trial = script;
  trial.literals(Bytes(guess));
  if (tail) tail(trial);
  const size_t length = guess + target - trial.stream.size();
  script.literals(random_bytes(length, seed));
  if (tail) tail(script);
  EXPECT_EQ(script.stream.size(), target);
}

// A first chunk that ends with out_pos 49,152: one byte, a 32,769-byte match at distance 1, and
// 16,382 random bytes. (A chunk's command count is its number of literal runs.) Its end-of-chunk
// flush writes the first 16,384 bytes.
Script flushing_first_chunk() {
  Script script;
  script.stream.lead();
  script.flat_chunk(2);
  script.literals({'X'});
  script.match(1, 32769);
  script.literals(random_bytes(16382, 21));
  return script;
}

// Chunk 2 of a damaged block, after flushing_first_chunk: the file keeps the 16,384 bytes written.
Expected damaged_after_flush(const std::function<void(Script&)>& damage) {
  Script script = flushing_first_chunk();
  const Bytes flushed = prefix(script.output, 16384);
  damage(script);
  script.chunks = 2;              // the damaged chunk is the second
  script.stream.put_bits(0, 32);  // bits for the decoder to find, were it to go on
  return {script.block(), "packed_crc_mismatch", flushed, std::nullopt, Sizes{16384}};
}

// A block whose second chunk starts with 32,768 bytes held and block bytes unread, and whose
// stream grows until its read-ahead word stands at end_of_chunk_2: behind a literal run, or
// behind the bits of a match that follows one. Chunks behind it finish the stream.
Expected growth_in_chunk_2(size_t end_of_chunk_2, bool ends_with_bits) {
  Script script;
  script.stream.lead();
  script.flat_chunk(1);
  literals_ending_at(script, 28672, 31);
  script.reuse_chunk(2);
  if (ends_with_bits) {
    // 26 bits of match and empty run: at least one word is reserved behind the literal bytes.
    literals_ending_at(script, end_of_chunk_2, 32, [](Script& s) {
      s.match(16385, 2);
      s.literals({});
    });
  } else {
    script.literals({});
    script.match(1, 2);
    literals_ending_at(script, end_of_chunk_2, 32);
  }
  script.filler(10000, 33);
  if (end_of_chunk_2 <= 61438) return {script.block(), "ok", script.output};
  return {script.block(), "packed_crc_mismatch", {}, std::nullopt, Sizes{}};
}

const std::vector<BlockCase>& block_cases() {
  static const std::vector<BlockCase> cases = {
      // ---- Stored blocks ----
      {"StoredEmpty",
       [] {
         return Expected{stored_block(Bytes{}), "ok", {}, Sizes{8}, Sizes{}};
       }},
      {"Stored61440",
       [] {
         const Bytes data = random_bytes(61440, 1);
         return Expected{stored_block(data), "ok", data, Sizes{8, 61440}, Sizes{61440}};
       }},
      {"Stored61441InTwoPieces",
       [] {
         const Bytes data = random_bytes(61441, 2);
         return Expected{stored_block(data), "ok", data, Sizes{8, 61440, 1}, Sizes{61440, 1}};
       }},
      {"StoredPastTheEndOfTheFileKeepsTheFullPieces",
       [] {
         Bytes archive = stored_header(150000);
         const Bytes data = random_bytes(130000, 3);
         archive.insert(archive.end(), data.begin(), data.end());
         return Expected{archive, "read_failed", prefix(data, 122880),
                         Sizes{8, 61440, 61440, 27120}, Sizes{61440, 61440}};
       }},
      {"StoredWithKeepPackedIsAPlainStoredCopy",
       [] {
         const Bytes data = random_bytes(100, 4);
         Expected e{stored_block(data), "ok", data, Sizes{8, 100}, Sizes{100}};
         e.keep_packed = 1;
         return e;
       }},
      // ---- Headers ----
      {"HeaderCutShort",
       [] {
         return Expected{{'Q', 'V', 'X', 0, 0}, "read_failed", {}, Sizes{8}, Sizes{}};
       }},
      {"MethodByte2",
       [] {
         Bytes archive = stored_block(random_bytes(50, 5));
         archive[3] = 2;
         return Expected{archive, "bad_signature", {}, Sizes{8}, Sizes{}};
       }},
      {"WrongSignatureLetter",
       [] {
         Bytes archive = stored_block(random_bytes(50, 5));
         archive[2] = 'Y';
         return Expected{archive, "bad_signature", {}, Sizes{8}, Sizes{}};
       }},
      {"CompressedHeaderCutShort",
       [] {
         const Bytes block = flushing_first_chunk().block();
         return Expected{prefix(block, 15), "read_failed", {}, Sizes{8, 10}, Sizes{}};
       }},
      // ---- Raw copy ----
      {"KeepPackedCopiesTheCompressedBlockAsItStandsWhateverItsCrcs",
       [] {
         const Bytes block = with_wrong_crcs(flushing_first_chunk().block(), true, true);
         const uint16_t stream_bytes = static_cast<uint16_t>(block.size() - 18);
         Expected e{block, "ok", block, Sizes{8, 10, stream_bytes}, Sizes{18, stream_bytes}};
         e.keep_packed = 1;
         return e;
       }},
      // ---- Verdicts ----
      {"BothCrcsWrongIsAPackedMismatchAfterTheWholeOutput",
       [] {
         const Script script = flushing_first_chunk();
         return Expected{with_wrong_crcs(script.block(), true, true), "packed_crc_mismatch",
                         script.output, std::nullopt, Sizes{16384, 32768}};
       }},
      {"OnlyTheUnpackedCrcWrong",
       [] {
         const Script script = flushing_first_chunk();
         return Expected{with_wrong_crcs(script.block(), true, false), "unpacked_crc_mismatch",
                         script.output, std::nullopt, Sizes{16384, 32768}};
       }},
      {"NoOutputSucceedsWithUnpackedCrcZero",
       [] {
         Script script;
         script.stream.lead();
         script.flat_chunk(1);
         script.literals({});
         return Expected{script.block(), "ok", {}, std::nullopt, Sizes{0}};
       }},
      {"TheSkippedBitsTheByteAt16AndAFullLastWordChangeNothing",
       [] {
         Script script;
         script.stream.lead(3);
         script.flat_chunk(2);
         script.literals({'a', 'b'});
         script.match(2, 5);  // a distance equal to out_pos copies from the first byte
         script.literals({});
         Bytes block = script.block(false);
         block[16] = 0xA5;
         return Expected{block, "ok", Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a'}};
       }},
      {"OneCommandNeedsNoDistanceOrLengthTable",
       [] {
         Script script;
         script.stream.lead();
         script.stream.define_flat_table(kRunTable);
         script.stream.define_table(kDistanceTable, {});
         script.stream.define_table(kLengthTable, {});
         script.stream.command_count(1);
         script.literals({'z'});
         script.chunks = 1;
         return Expected{script.block(), "ok", Bytes{'z'}};
       }},
      // ---- Chunks, flushes and refills ----
      {"ChunkCount0Means256Chunks",
       [] {
         Script script;
         script.stream.lead();
         script.flat_chunk(1);
         script.literals({0});
         for (int chunk = 1; chunk < 256; ++chunk) {
           script.reuse_chunk(1);
           script.literals({static_cast<uint8_t>(chunk)});
         }
         EXPECT_EQ(script.block()[17], 0);
         return Expected{script.block(), "ok", script.output};
       }},
      {"OutPos49151AtAChunkEndIsNotFlushed",
       [] {
         Script script;
         script.stream.lead();
         script.flat_chunk(2);
         script.literals({'X'});
         script.match(1, 32769);
         script.literals(random_bytes(16381, 22));
         return Expected{script.block(), "ok", script.output, std::nullopt, Sizes{49151}};
       }},
      {"OutPos49152FlushesKeepingTheHistory",
       [] {
         Script script = flushing_first_chunk();
         return Expected{script.block(), "ok", script.output, std::nullopt, Sizes{16384, 32768}};
       }},
      {"Distance32768ReachesIntoMovedHistoryAndCountZeroKeepsTheTables",
       [] {
         Script script = flushing_first_chunk();
         script.reuse_chunk(2);
         script.literals({});
         script.match(32768, 300);
         script.literals({'E'});
         return Expected{script.block(), "ok", script.output, std::nullopt, Sizes{16384, 33069}};
       }},
      {"Held32767AtAChunkEndRefills",
       [] {
         Script script;
         script.stream.lead();
         script.flat_chunk(1);
         literals_ending_at(script, 61440 - 32767, 41);
         script.filler(80000, 42);
         Expected e{script.block(), "ok", script.output};
         e.read_at = {{3, 61440 - 32767}};  // right after chunk 1: 61,440 less the held bytes
         return e;
       }},
      {"Held32768AtAChunkEndDoesNotRefill",
       [] {
         Script script;
         script.stream.lead();
         script.flat_chunk(1);
         literals_ending_at(script, 61440 - 32768, 43);
         script.reuse_chunk(1);
         script.literals(random_bytes(16000, 44));
         const size_t end_of_chunk_2 = script.stream.size();
         script.filler(80000, 45);
         Expected e{script.block(), "ok", script.output};
         e.read_at = {{3, static_cast<uint16_t>(end_of_chunk_2)}};  // only after chunk 2
         return e;
       }},
      {"StreamGrowing32766InAChunkFits", [] { return growth_in_chunk_2(28672 + 32766, false); }},
      {"StreamGrowing32767ByALiteralRunIsDamage",
       [] { return growth_in_chunk_2(28672 + 32767, false); }},
      {"StreamGrowingToAWordAt61438ByBitsFits", [] { return growth_in_chunk_2(61438, true); }},
      {"StreamGrowingToAWordAt61439ByBitsIsDamage", [] { return growth_in_chunk_2(61439, true); }},
      {"OutputEndingAt65535IsAccepted",
       [] {
         Script script = flushing_first_chunk();
         script.reuse_chunk(2);
         script.literals({});
         script.match(1, 2);
         script.literals(random_bytes(32765, 23));  // out_pos 65,535
         return Expected{script.block(), "ok", script.output, std::nullopt,
                         Sizes{16384, 32767, 32768}};
       }},
      // ---- Damaged streams: the file keeps what the flushes wrote ----
      {"TableCount17",
       [] { return damaged_after_flush([](Script& s) { s.stream.put_bits(17, 5); }); }},
      {"TableCount31",
       [] { return damaged_after_flush([](Script& s) { s.stream.put_bits(31, 5); }); }},
      {"DecodeFromATableWithNoCodes",
       [] {
         return damaged_after_flush([](Script& s) {
           s.stream.define_table(kRunTable, {0, 0, 0});
           s.stream.define_table(kDistanceTable, {});
           s.stream.define_table(kLengthTable, {});
           s.stream.command_count(1);
         });
       }},
      {"OneBitWhereTheOnlyCodeIs0",
       [] {
         return damaged_after_flush([](Script& s) {
           s.stream.define_table(kRunTable, {1});
           s.stream.define_table(kDistanceTable, {});
           s.stream.define_table(kLengthTable, {});
           s.stream.command_count(1);
           s.stream.put_bits(1, 1);
         });
       }},
      {"CommandCount0", [] { return damaged_after_flush([](Script& s) { s.reuse_chunk(0); }); }},
      {"LiteralRunPast65535",
       [] {
         return damaged_after_flush([](Script& s) {
           s.reuse_chunk(2);
           s.literals({});
           s.match(1, 2);
           s.literals(random_bytes(32766, 24));  // would end at 65,536
         });
       }},
      {"MatchPast65535",
       [] {
         return damaged_after_flush([](Script& s) {
           s.reuse_chunk(2);
           s.literals(random_bytes(32766, 25));
           s.match(1, 2);  // would end at 65,536
         });
       }},
      {"DistanceBeyondTheFirstByte",
       [] {
         Script script;
         script.stream.lead();
         script.flat_chunk(2);
         script.literals({'a', 'b'});
         script.stream.match(3, 2);
         script.stream.put_bits(0, 16);
         return Expected{script.block(), "packed_crc_mismatch", {}, std::nullopt, Sizes{}};
       }},
      {"CountZeroInTheFirstChunk",
       [] {
         Script script;
         script.stream.lead();
         script.reuse_chunk(1);
         script.stream.put_bits(0, 16);
         Expected e{script.block(), "packed_crc_mismatch", {}};
         e.writes = Sizes{};
         return e;
       }},
      // ---- Failed transfers ----
      {"WriteFailingPartWayKeepsThePartWritten",
       [] {
         Script script = flushing_first_chunk();
         Expected e{script.block(), "write_failed", prefix(script.output, 10000), std::nullopt,
                    Sizes{16384}};
         e.faults = [](MemoryPlatform& p) { p.write_limit = 10000; };
         return e;
       }},
      {"ShortWriteIsAFailedWrite",
       [] {
         Script script = flushing_first_chunk();
         Expected e{script.block(), "write_failed", prefix(script.output, 10000), std::nullopt,
                    Sizes{16384}};
         e.faults = [](MemoryPlatform& p) {
           p.write_limit = 10000;
           p.write_fault = WriteFault::kShort;
         };
         return e;
       }},
      {"RefillFailingComesBeforeTheFlush",
       [] {
         // Chunk 1 would flush, but its refill comes first and finds the file cut short.
         Script script;
         script.stream.lead();
         script.flat_chunk(2);
         script.literals({'X'});
         script.match(1, 32769);
         script.literals(random_bytes(28660, 26));
         script.filler(40000, 27);
         Bytes block = script.block();
         block.resize(18 + 61440 + 100);
         return Expected{block, "read_failed", {}, std::nullopt, Sizes{}};
       }},
  };
  return cases;
}

class BlockCaseTest : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockCaseTest, GivesTheExactResultFileAndRequests) {
  const Expected want = GetParam().make();
  if (HasFailure()) return;
  const BlockRun run = run_block(want.archive, want.keep_packed, want.faults);
  EXPECT_EQ(describe(run.result), want.result);
  EXPECT_EQ(run.output.size(), want.output.size());
  EXPECT_TRUE(run.output == want.output) << "output bytes differ";
  if (want.reads) {
    EXPECT_EQ(run.read_sizes, *want.reads);
  }
  if (want.writes) {
    EXPECT_EQ(run.write_sizes, *want.writes);
  }
  for (const auto& [index, asked] : want.read_at) {
    ASSERT_LT(index, run.read_sizes.size());
    EXPECT_EQ(run.read_sizes[index], asked) << "read request " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockCaseTest, testing::ValuesIn(block_cases()),
                         [](const testing::TestParamInfo<BlockCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
