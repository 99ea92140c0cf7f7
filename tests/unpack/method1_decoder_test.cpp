// The worked example of the stream format, decoded by decode_chunks and by unpack_block.
#include "unpack/method1_decoder.h"

#include <gtest/gtest.h>

#include "platform/host_regions.h"
#include "tests/support/block_builder.h"
#include "tests/support/stream_builder.h"
#include "tests/support/worked_example.h"
#include "tests/unpack/block_harness.h"
#include "unpack/crc16.h"

namespace {

TEST(WorkedExample, TheTestWriterLaysItOutByteForByte) {
  StreamBuilder stream;
  stream.lead();
  stream.define_table(kRunTable, {1, 0, 1});        // symbol 0 is "0", symbol 2 is "1"
  stream.define_table(kDistanceTable, {0, 0, 1});   // symbol 2 is "0"
  stream.define_table(kLengthTable, {0, 0, 0, 1});  // symbol 3 is "0"
  stream.command_count(2);
  stream.literal_run({'a', 'b', 'c'});  // value 3: symbol 2, extra bit 1
  stream.match(3, 8);                   // values 2 and 6
  stream.literal_run({});               // value 0: symbol 0
  EXPECT_EQ(stream.finish(), kWorkedExampleStream);
}

// The decoder loads its last word at offset 15, so it reads the bytes at 14 to 16 behind the
// stream and no more; what they hold changes nothing.
TEST(WorkedExample, DecodesReadingExactlyThreeBytesPastTheEnd) {
  for (uint8_t behind : {0x00, 0xFF}) {
    reset_memory_platform();
    WindowBytes window = dos_input_window();
    for (uint32_t i = 0; i < kRegionBytes; ++i) window[i] = behind;
    std::copy(kWorkedExampleStream.begin(), kWorkedExampleStream.end(), window);
    StreamState state;
    state.in_handle = 0;
    state.out_handle = 0;
    state.input_window = window;
    state.output_buffer = dos_output_buffer();
    state.table_region = dos_table_region();
    build_crc_table(*state.table_region);
    state.remaining = 0;
    state.chunks_left = 1;
    state.in_pos = 0;
    state.out_pos = 0;
    state.packed_crc = state.unpacked_crc = 0;
    ASSERT_TRUE(decode_chunks(state).ok);
    EXPECT_EQ(
        Bytes(host_bytes(state.output_buffer), host_bytes(state.output_buffer) + state.out_pos),
        kWorkedExampleOutput);
    EXPECT_EQ(state.in_pos, 15) << "the read-ahead word covers offsets 15 and 16";
    EXPECT_EQ(state.spare_bits, 15);
  }
}

TEST(WorkedExample, AsABlockReadsHeaderThenTheWholeStreamOnce) {
  const BlockRun run = run_block(compressed_block(kWorkedExampleStream, kWorkedExampleOutput, 1));
  EXPECT_EQ(describe(run.result), "ok");
  EXPECT_EQ(run.output, kWorkedExampleOutput);
  EXPECT_EQ(run.read_sizes, (std::vector<uint16_t>{8, 10, 14}));
  EXPECT_EQ(run.write_sizes, (std::vector<uint16_t>{11}));
}

// Once all block bytes are read, positions wrap round the window: a stream laid out across offset
// 65,535 decodes as if it stood in one piece, words and literal runs split by the wrap included.
TEST(WindowWrap, AStreamAcrossTheWindowsEndDecodesAsInOnePiece) {
  Script script;
  script.stream.lead();
  script.flat_chunk(4);
  script.literals(random_bytes(37, 61));
  script.match(5, 40);
  script.literals(random_bytes(3, 62));
  script.match(37, 9);
  script.literals(random_bytes(200, 63));
  script.match(1, 30);
  script.literals({});
  const Bytes stream = script.stream.finish();
  for (uint32_t start : {65535u, 65534u, 65533u, 65536u - 20, 65536u - 41, 65536u - 150}) {
    reset_memory_platform();
    WindowBytes window = dos_input_window();
    for (size_t i = 0; i < stream.size(); ++i) window[static_cast<uint16_t>(start + i)] = stream[i];
    StreamState state;
    state.input_window = window;
    state.output_buffer = dos_output_buffer();
    state.table_region = dos_table_region();
    build_crc_table(*state.table_region);
    state.remaining = 0;
    state.chunks_left = 1;
    state.in_pos = static_cast<uint16_t>(start);
    state.out_pos = 0;
    state.packed_crc = state.unpacked_crc = 0;
    ASSERT_TRUE(decode_chunks(state).ok) << start;
    EXPECT_EQ(
        Bytes(host_bytes(state.output_buffer), host_bytes(state.output_buffer) + state.out_pos),
        script.output)
        << start;
  }
}

// Guards against a fault where a block could decode with tables (or their index) that the block
// before it built: a count of 0 in the first chunk must find an empty table.
TEST(TablesAcrossBlocks, ACountOf0InTheFirstChunkNeverReachesTheLastBlocksTables) {
  const BlockRun first = run_block(compressed_block(kWorkedExampleStream, kWorkedExampleOutput, 1));
  ASSERT_EQ(describe(first.result), "ok");
  Script script;
  script.stream.lead();
  script.reuse_chunk(1);
  script.stream.put_bits(0, 16);  // "0" would decode as symbol 0 of the last block's run_table
  const BlockRun second = run_next_block(script.block());
  EXPECT_EQ(describe(second.result), "packed_crc_mismatch");
  EXPECT_EQ(second.write_sizes, std::vector<uint16_t>{});
}

}  // namespace
