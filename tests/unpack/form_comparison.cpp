// Comparing the decoder and CRC forms on the same blocks.
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
#include "tests/unpack/form_comparison.h"

#include "tests/support/archive_bytes.h"
#include "tests/support/block_builder.h"
#include "tests/support/stream_builder.h"
#include "unpack/host/host_decoder.h"
#include "unpack/stream_state.h"

namespace {

// The reference decoder is linked only into programs that hand it over
// (unpack/host/host_decoder.h).
const bool reference_decoder_handed_over =
    (linked_reference_decoder = decode_chunks_reference, true);

// The 8 and 10 bytes read ahead of the stream; the stream starts at offset 18, and the offsets
// written below (8 to 11, 14, 17) are all inside this header.
constexpr size_t kHeaderBytes = 18;
constexpr size_t kUntouchedWindowFrom = 0xF000;

// The packed CRC field made right for the stream as it now stands.
void match_packed_crc(Bytes& block) {
  // The CRC covers what the block holds now, not the packed size its header claims, so this has to
  // come after any change to the stream.
  const Bytes stream(block.begin() + kHeaderBytes, block.end());
  put_be16(block, 14, crc16_arc(stream));
}

}  // namespace

std::vector<UnpackPaths> runnable_paths() {
  std::vector<UnpackPaths> paths;
  // The nesting order matters: compare_forms takes element 0 as the form that all others are
  // measured against.
  for (DecoderPath decoder : {kDecoderReference, kDecoderFast, kDecoderFastBmi2}) {
    for (CrcPath crc : {kCrcBytewise, kCrcFold, kCrcFoldWide}) {
      if (unpack_paths_supported(UnpackPaths{decoder, crc})) paths.push_back({decoder, crc});
    }
  }
  return paths;
}

std::string describe(UnpackPaths paths) {
  // Both arrays are indexed by enum value, so a new form needs its name at the matching position.
  static const char* const kDecoders[] = {"reference", "fast", "fast-bmi2"};
  static const char* const kCrcs[] = {"bytewise", "fold", "fold-wide"};
  return std::string(kDecoders[paths.decoder]) + "/" + kCrcs[paths.crc];
}

BlockRun run_block_with(const Bytes& block, UnpackPaths paths, bool& regions_untouched) {
  choose_unpack_paths(paths);
  Bytes window_tail, last_output;
  // The snapshot is taken in the callback, once run_block has the regions set up, and compared
  // after it returns. The output snapshot is a single byte, at offset 65,535.
  BlockRun run = run_block(block, 0, [&](MemoryPlatform&) {
    const uint8_t* window = dos_input_window();
    window_tail.assign(window + kUntouchedWindowFrom, window + kRegionBytes);
    last_output.assign(dos_output_buffer() + kRegionBytes - 1, dos_output_buffer() + kRegionBytes);
  });
  const uint8_t* window = dos_input_window();
  regions_untouched = Bytes(window + kUntouchedWindowFrom, window + kRegionBytes) == window_tail &&
                      Bytes(dos_output_buffer() + kRegionBytes - 1,
                            dos_output_buffer() + kRegionBytes) == last_output;
  return run;
}

std::string compare_forms(const Bytes& block) {
  // Each run switches the process-wide choice of forms, so it is kept here and put back on the one
  // way out.
  const UnpackPaths in_use = current_unpack_paths();
  const std::vector<UnpackPaths> paths = runnable_paths();
  bool first_untouched = false;
  const BlockRun first = run_block_with(block, paths[0], first_untouched);
  std::string difference;
  if (!first_untouched) difference = describe(paths[0]) + " wrote a region byte it must not";
  // Stops at the first form that differs. Within a form, a differing result, output or request
  // list replaces the message about region bytes.
  for (size_t i = 1; i < paths.size() && difference.empty(); ++i) {
    bool untouched = false;
    const BlockRun other = run_block_with(block, paths[i], untouched);
    const std::string form = describe(paths[i]);
    if (!untouched) difference = form + " wrote a region byte it must not";
    if (describe(other.result) != describe(first.result)) {
      difference = form + " gave " + describe(other.result) + ", not " + describe(first.result);
    } else if (other.output != first.output) {
      difference = form + " wrote other output";
    } else if (other.read_sizes != first.read_sizes) {
      difference = form + " made other reads";
    } else if (other.write_sizes != first.write_sizes) {
      difference = form + " made other writes";
    }
  }
  choose_unpack_paths(in_use);
  return difference;
}

// The block must hold at least its 18 header bytes, or the unsigned subtraction wraps. All choices
// come from the caller's generator, so a fixed seed repeats the same damage, and an added draw
// changes every later case.
Bytes damaged_block(const Bytes& block, std::mt19937& random) {
  Bytes damaged = block;
  const size_t stream_bytes = block.size() - kHeaderBytes;
  switch (random() % 4) {
    case 0:  // a few bytes changed anywhere in the stream
    case 1: {
      const int changes = 1 + random() % 4;
      for (int i = 0; i < changes && stream_bytes != 0; ++i) {
        // The XOR value is 1 to 255, never 0, so each step changes its byte, though two steps on
        // the same byte can cancel out.
        damaged[kHeaderBytes + random() % stream_bytes] ^= static_cast<uint8_t>(1 + random() % 255);
      }
      break;
    }
    case 2:  // cut short, or longer than the archive holds
      if (random() % 2 == 0 && stream_bytes != 0) {
        // Drops at least one stream byte and keeps the header, whose packed size then claims more
        // than is there.
        damaged.resize(kHeaderBytes + random() % stream_bytes);
      } else {
        // Claims 1 to 70,000 bytes too many, stored high byte first: 14 stream bytes and a claim
        // of 70,014 give 00 01 11 7E.
        const uint32_t packed_size = static_cast<uint32_t>(stream_bytes + 1 + random() % 70000);
        for (int i = 0; i < 4; ++i)
          damaged[8 + i] = static_cast<uint8_t>(packed_size >> (24 - 8 * i));
      }
      break;
    default:  // another chunk count
      damaged[17] = static_cast<uint8_t>(random());
      break;
  }
  if (random() % 2 == 0 && damaged.size() >= kHeaderBytes) match_packed_crc(damaged);
  return damaged;
}

Bytes random_block(std::mt19937& random) {
  StreamBuilder stream;
  stream.lead();
  // Tables that decode often enough for a random stream to run some way.
  for (TableSlot slot : {kRunTable, kDistanceTable, kLengthTable}) {
    // One to 16 lengths of 0 to 15, drawn independently, so the codes may leave gaps or overfill
    // the code space.
    std::vector<int> lengths(1 + random() % 16);
    for (int& length : lengths) length = static_cast<int>(random() % 16);
    stream.define_table(slot, lengths);
  }
  stream.command_count(1 + random() % 65535);
  Bytes bytes = stream.finish(false);
  // One time in three the tail is at least 70,000 bytes, more than a 65,536-byte region holds;
  // otherwise it is under 5,000 and may be empty.
  const size_t tail = random() % 3 == 0 ? 70000 + random() % 100000 : random() % 5000;
  for (size_t i = 0; i < tail; ++i) bytes.push_back(static_cast<uint8_t>(random()));
  CompressedFields fields{static_cast<uint32_t>(random()), static_cast<uint16_t>(random()), 0,
                          static_cast<uint8_t>(random())};
  Bytes block = compressed_block(bytes, fields);
  match_packed_crc(block);
  return block;
}
#endif
