// The packer's own reader of method-1 streams, used by `sfxpack test` and by the tests.
//
// It follows the stub's decoder in effect (word loads, the re-synchronisation after a literal
// run, refill and flush between chunks) and checks every limit that the stub enforces, so a
// stream it accepts is one the stub decodes to the same bytes. It is stricter than the stub in
// three ways, all of which a writer that keeps the rules never meets: it refuses bits or literal
// bytes taken from beyond the stream's end, a stream whose last bytes are never used, and output
// whose length differs from what the block header declares (checked by the caller).
#ifndef SELFEXTRACT_PACKER_METHOD1_DECODER_H_
#define SELFEXTRACT_PACKER_METHOD1_DECODER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx {

struct DecodeFault {
  std::string what;          // a sentence naming the broken rule and its numbers
  int chunk = 0;             // 1-based chunk in which it was met
  uint64_t stream_offset;    // where the decoder stood in the stream
  bool unused_tail = false;  // only the stream's last bytes went unused; the output is whole
};

struct DecodeResult {
  std::vector<uint8_t> output;       // everything decoded up to the fault, or all of it
  std::optional<DecodeFault> fault;  // empty: the stream is sound
};

// Decodes chunk_count (1 to 256) chunks from stream. size_hint, the size the block header
// declares, only sizes the first output buffer: a wrong one costs time, never a result.
DecodeResult decode_method1(std::span<const uint8_t> stream, int chunk_count, size_t size_hint = 0);
// The same, decoding into the room of output_space (its contents are dropped), so that a caller
// that decodes block after block can give the last output back and spare the allocation.
DecodeResult decode_method1(std::span<const uint8_t> stream, int chunk_count, size_t size_hint,
                            std::vector<uint8_t> output_space);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_METHOD1_DECODER_H_
