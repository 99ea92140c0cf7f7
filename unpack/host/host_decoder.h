// The method-1 decoder on the host: decode_chunks chooses between the basic chunk loop of
// method1_decoder.cpp and the table-driven one of fast_decoder.cpp, as current_unpack_paths()
// says. All give the same output, result and reads; a damaged stream fails in the same chunk.
#ifndef SELFEXTRACT_UNPACK_HOST_HOST_DECODER_H_
#define SELFEXTRACT_UNPACK_HOST_HOST_DECODER_H_

#include "unpack/stream_state.h"

// The chunk loop of method1_decoder.cpp, as decode_chunks is documented.
UnpackResult decode_chunks_basic(StreamState& state);

// decode_chunks_basic where a program links it: the stub never chooses it, so the core does not
// name it, and only programs that set this (the tests) carry it. Null otherwise.
extern UnpackResult (*linked_basic_decoder)(StreamState& state);

// The table-driven chunk loop, with or without BMI2, as decode_chunks is documented.
UnpackResult decode_chunks_fast(StreamState& state, bool bmi2);

#endif  // SELFEXTRACT_UNPACK_HOST_HOST_DECODER_H_
