// The packer's picture of the method-1 stream and of the decoder (packer/method1/method1_format.h)
// held equal to the stub core's own numbers at compile time. sfxpack shares no code with the
// stub, so only this file includes both: a number changed on one side and not on the other stops
// the build here, not in a stub that rejects what the packer writes.
//
// The stub's numbers live at global scope, the packer's in namespace sfx.
#include <cstdint>
#include <limits>

#include "packer/method1/method1_format.h"
#include "unpack/huffman_table.h"
#include "unpack/stream_state.h"

namespace {

// ---- Regions: window, flush and history -----------------------------------------------------

static_assert(sfx::kWindowUsedBytes == ::kWindowUsedBytes);
static_assert(sfx::kHistoryBytes == ::kHistoryBytes);
static_assert(sfx::kFlushThreshold == ::kFlushThreshold);
// The stub refills when fewer than kHistoryBytes are held behind the read-ahead word.
static_assert(sfx::kRefillThreshold == ::kHistoryBytes);
// No chunk may carry out_pos past the last byte of the output region.
static_assert(sfx::kOutputLimit == ::kRegionBytes - 1);

// ---- Tables and codes -----------------------------------------------------------------------

static_assert(sfx::kTableSymbols == ::kMaxTableEntries);
static_assert(sfx::kMaxCodeLength == ::kMaxCodeLength);
// The largest value is the last symbol's: 2^(s-1) and s - 1 extra bits, all ones.
static_assert(sfx::kMaxValue == (1u << (::kMaxTableEntries - 1)) - 1);

// ---- Field widths ---------------------------------------------------------------------------

static_assert(sfx::kTableCountBits == ::kTableCountBits);
static_assert(sfx::kCodeLengthBits == ::kCodeLengthBits);
static_assert(sfx::kCommandCountBits == ::kCommandCountBits);
static_assert(sfx::kMaxCommands == (1u << ::kCommandCountBits) - 1);
static_assert(sfx::kSkippedBits == ::kSkippedLeadBits);
// The last byte of the output region is never written.
static_assert(sfx::kOutputLimit == ::kLastOutputPos);
// chunk_count is one byte, 0 standing for 256, and the stub counts it down in a byte.
static_assert(sfx::kMaxChunks ==
              std::numeric_limits<decltype(StreamState::chunks_left)>::max() + 1);

// ---- Block headers --------------------------------------------------------------------------

static_assert(sfx::kBlockHeaderStoredBytes == ::kStoredHeaderBytes);
static_assert(sfx::kBlockHeaderCompressedBytes == ::kCompressedHeaderBytes);

}  // namespace
