// The method-1 decoder on the host: decode_chunks chooses between the reference form of
// method1_decoder.cpp and the table-driven one of fast_decoder.cpp, as current_unpack_paths()
// says. All give the same output, result and reads; a damaged stream fails in the same chunk.
#ifndef SELFEXTRACT_UNPACK_HOST_HOST_DECODER_H_
#define SELFEXTRACT_UNPACK_HOST_HOST_DECODER_H_

#include "unpack/stream_state.h"

// The plain form of method1_decoder.cpp, the real-mode stub's decoder, as decode_chunks is
// documented.
UnpackResult decode_chunks_reference(StreamState& state);

// decode_chunks_reference where a program links it: the stub never chooses it, so the core does
// not name it, and only programs that set this (the tests) carry it. Null otherwise.
extern UnpackResult (*linked_reference_decoder)(StreamState& state);

// The table-driven chunk loop, with or without BMI2, as decode_chunks is documented.
UnpackResult decode_chunks_fast(StreamState& state, bool bmi2);

#endif  // SELFEXTRACT_UNPACK_HOST_HOST_DECODER_H_
