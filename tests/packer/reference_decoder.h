// The oracle of the packer's checking decoder: a plain step-by-step reader of method-1 streams
// with the same rules, faults, chunks and stream offsets, only slower.
#ifndef SELFEXTRACT_TESTS_PACKER_REFERENCE_DECODER_H_
#define SELFEXTRACT_TESTS_PACKER_REFERENCE_DECODER_H_

#include <span>

#include "packer/method1/method1_decoder.h"

namespace sfx {

DecodeResult reference_decode_method1(std::span<const uint8_t> stream, int chunk_count);

}  // namespace sfx

#endif  // SELFEXTRACT_TESTS_PACKER_REFERENCE_DECODER_H_
