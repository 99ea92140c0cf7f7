// The table-driven checking decoder against its step-by-step oracle: on sound streams, on every
// kind of damage to them and on noise, both give the same output, and the same fault with the
// same reason, chunk and stream offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "packer/container/block_header.h"
#include "packer/method1/block_encoder.h"
#include "packer/method1/method1_decoder.h"
#include "packer/method1/method1_format.h"
#include "packer/method1/method1_writer.h"
#include "test_data.h"
#include "tests/packer/reference_decoder.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

struct Stream {
  std::string what;
  Bytes bytes;
  int chunks;
};

// Streams of several windows and chunks: long literal runs (noise), long matches (runs) and
// mixed commands (text, records).
const std::vector<Stream>& sound_streams() {
  static const std::vector<Stream> streams = [] {
    struct Input {
      const char* what;
      Bytes data;
    } inputs[] = {
        {"text", testing::text_like(150000, 11)},
        {"noise", testing::random_bytes(150000, 12)},
        {"runs", testing::runs(200000, 13)},
        {"records", testing::binary_records(120000, 14)},
    };
    std::vector<Stream> streams;
    for (const Input& input : inputs) {
      for (int level : {1, 9}) {
        std::optional<Bytes> block = encode_compressed_block(input.data, level);
        if (!block) continue;
        std::optional<BlockHeader> header = parse_block_header(*block);
        streams.push_back({std::string(input.what) + " at level " + std::to_string(level),
                           Bytes(block->begin() + 18, block->end()), header->chunk_count});
      }
    }
    return streams;
  }();
  return streams;
}

void expect_same(const Stream& stream, const std::string& damage) {
  DecodeResult fast = decode_method1(stream.bytes, stream.chunks, 5000);
  DecodeResult oracle = reference_decode_method1(stream.bytes, stream.chunks);
  std::string where = stream.what + ", " + damage;
  ASSERT_EQ(fast.fault.has_value(), oracle.fault.has_value())
      << where << ": " << (fast.fault ? fast.fault->what : oracle.fault->what);
  if (oracle.fault) {
    EXPECT_EQ(fast.fault->what, oracle.fault->what) << where;
    EXPECT_EQ(fast.fault->chunk, oracle.fault->chunk) << where;
    EXPECT_EQ(fast.fault->stream_offset, oracle.fault->stream_offset) << where;
    EXPECT_EQ(fast.fault->unused_tail, oracle.fault->unused_tail) << where;
  }
  EXPECT_TRUE(fast.output == oracle.output) << where << ": the outputs differ";
}

TEST(DecoderDifferential, SoundStreamsDecodeAlike) {
  for (const Stream& stream : sound_streams()) {
    EXPECT_FALSE(decode_method1(stream.bytes, stream.chunks).fault) << stream.what;
    expect_same(stream, "intact");
  }
}

TEST(DecoderDifferential, DamagedStreamsFailAlike) {
  std::mt19937 rng(7);
  for (const Stream& sound : sound_streams()) {
    for (int round = 0; round < 90; ++round) {
      Stream damaged = sound;
      std::string damage;
      size_t at = rng() % sound.bytes.size();
      switch (round % 6) {
        case 0:
        case 1:  // one bit: a code, a count or a literal byte changes
          damaged.bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
          damage = "bit flipped at " + std::to_string(at);
          break;
        case 2:  // a few bytes changed near each other
          for (size_t i = at; i < at + 4 && i < damaged.bytes.size(); ++i)
            damaged.bytes[i] = static_cast<uint8_t>(rng());
          damage = "bytes changed at " + std::to_string(at);
          break;
        case 3:  // cut short: bits and literal bytes past the end
          damaged.bytes.resize(at);
          damage = "cut to " + std::to_string(at);
          break;
        case 4:  // bytes that no chunk uses
          damaged.bytes.insert(damaged.bytes.end(), 1 + rng() % 70000, 0x5A);
          damage = "padded";
          break;
        case 5:  // the header's chunk count is wrong
          damaged.chunks = std::max(1, std::min(256, sound.chunks + (rng() % 2 ? 1 : -1)));
          damage = "chunk count " + std::to_string(damaged.chunks);
          break;
      }
      expect_same(damaged, damage);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A stream laid out command by command with complete 4-bit codes. Most values keep the rules,
// tracked as the decoder will (out_pos, its flush), so that streams go deep; the others break
// them: literal runs and matches that carry out_pos past its limit, distances that reach before
// the output, chunks heavy with literals that read past the window, chunk counts that promise
// more than the stream holds.
Stream random_commands(std::mt19937& rng, int round) {
  Method1Writer w;
  auto put_value = [&](uint32_t value) {
    int symbol = value_symbol(value);
    w.put_code(static_cast<uint16_t>(symbol), 4);
    if (symbol >= 2) w.put_bits(value_extra(value), symbol - 1);
  };
  auto within = [&](uint32_t limit) {  // mostly at most limit, now and then anything
    return rng() % 50 == 0 ? rng() % 32768 : rng() % (std::min<uint32_t>(limit, 32767) + 1);
  };
  uint32_t out_pos = 0;
  w.put_bits(0, 2);
  int chunks = 1 + static_cast<int>(rng() % 6);
  for (int chunk = 0; chunk < chunks; ++chunk) {
    for (int table = 0; table < 3; ++table) {
      if (chunk > 0 && rng() % 3 == 0) {
        w.put_bits(0, 5);  // kept from the chunk before
        continue;
      }
      w.put_bits(16, 5);
      for (int s = 0; s < 16; ++s) w.put_bits(4, 4);
    }
    bool literal_heavy = rng() % 2 == 0;
    uint32_t commands = rng() % 100 == 0 ? 0 : 1 + rng() % (literal_heavy ? 4 : 60);
    w.put_bits(commands, 16);
    for (uint32_t c = 0; c < commands; ++c) {
      uint32_t room = kOutputLimit - std::min(out_pos, kOutputLimit);
      uint32_t run = within(literal_heavy ? room : std::min<uint32_t>(room, 300));
      put_value(run);
      w.put_literals(testing::random_bytes(run, rng()));
      out_pos += run;
      if (c + 1 == commands) break;
      uint32_t distance = 1 + within(out_pos > 0 ? out_pos - 1 : 0);
      room = kOutputLimit - std::min(out_pos, kOutputLimit);
      uint32_t length = 2 + within(std::min<uint32_t>(room > 2 ? room - 2 : 0, 400));
      put_value(distance - 1);
      put_value(length - 2);
      out_pos += length;
    }
    if (out_pos >= kFlushThreshold) out_pos = kHistoryBytes;
  }
  Bytes bytes = w.finish();
  int declared = std::clamp(chunks + static_cast<int>(rng() % 4) - 1, 1, 256);
  return {"commands " + std::to_string(round), std::move(bytes), declared};
}

TEST(DecoderDifferential, RandomCommandsFailAlike) {
  std::mt19937 rng(9);
  for (int round = 0; round < 400; ++round) {
    expect_same(random_commands(rng, round), "as laid out");
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(DecoderDifferential, NoiseFailsAlike) {
  std::mt19937 rng(8);
  for (int round = 0; round < 3000; ++round) {
    Stream noise{"noise " + std::to_string(round), testing::random_bytes(1 + rng() % 400, rng()),
                 1 + static_cast<int>(rng() % 256)};
    // Short tables and few commands reach further into a stream than noise alone does.
    if (round % 2 == 0 && noise.bytes.size() > 3) {
      noise.bytes[0] &= 0xF3;
      noise.bytes[1] &= 0x07;
    }
    expect_same(noise, "as it is");
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace sfx
