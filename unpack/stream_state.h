// The unpacker's records: the state of one packed block, the decoding tables and the result codes.
//
// One StreamState lives for one unpack_block call. It refers to the three regions that the
// platform reserved for the whole run and owns none of them. All positions are 16-bit offsets
// into 64 KB regions, taken modulo 65,536, so damaged data can never reach outside a region.
#ifndef SELFEXTRACT_UNPACK_STREAM_STATE_H_
#define SELFEXTRACT_UNPACK_STREAM_STATE_H_

#include <stdint.h>

#include "platform/dos_services.h"

// SELFEXTRACT_COMPACT_UNPACK, set by the build (the real-mode stub, the compact test build and
// the checked build), selects the compact forms of the unpacker's inner loops: single-byte copies
// and CRC steps, positions in 16-bit registers, inner steps inlined only where that is smaller.
// Without it the host's forms are built: wide copies, the folding CRC, the table-driven decoder.
#if defined(SELFEXTRACT_DOS) && !defined(SELFEXTRACT_COMPACT_UNPACK)
#error "the real-mode build takes the compact unpacker: build it with SELFEXTRACT_COMPACT_UNPACK"
#endif

// A count or position of at most 16 bits, held in the target's natural register: 32 bits on the
// host, 16 in real mode. Every sum that could pass 65,535 is checked as a difference instead.
#if defined(SELFEXTRACT_COMPACT_UNPACK)
typedef uint16_t Reg16;
#else
typedef uint32_t Reg16;
#endif

// The inner operations of the decoder (taking bits, decoding a value, copying bytes) are inlined
// into the hot loop on the host; in the compact build the compiler's size measure decides, which
// keeps the ones called from several places as single out-of-line copies.
#if defined(SELFEXTRACT_COMPACT_UNPACK)
#define SFX_INNER inline
#else
#define SFX_INNER inline __attribute__((always_inline))
#endif

// ---- Constants that move together ------------------------------------------------------------

constexpr uint32_t kRegionBytes = 65536;         // every region; uint16_t offsets cannot leave it
constexpr uint16_t kWindowUsedBytes = 0xF000;    // reads fill at most the first 61,440 bytes
constexpr uint16_t kHistoryBytes = 0x8000;       // kept behind out_pos across a flush
constexpr uint16_t kFlushThreshold = 0xC000;     // out_pos from which a chunk end flushes
constexpr uint8_t kMaxTableEntries = 16;         // symbols per table
constexpr uint8_t kMaxCodeLength = 15;           // bits
constexpr uint16_t kLastOutputPos = 0xFFFF;      // the byte at 65,535 is never written
constexpr uint16_t kStoredHeaderBytes = 8;       // "QVX", method, unpacked_size
constexpr uint16_t kCompressedHeaderBytes = 18;  // ... packed_size, two CRCs, spare, chunk_count

// Fields of the method-1 stream.
constexpr uint32_t kSkippedLeadBits = 2;    // before the first chunk
constexpr uint32_t kCommandCountBits = 16;  // after a chunk's three table definitions

static_assert(kWindowUsedBytes + 4096u == kRegionBytes, "the window's last 4 KB stay unused");
static_assert(kFlushThreshold - kHistoryBytes == 0x4000, "each flush writes at least 16 KB");

// ---- Decoding tables -------------------------------------------------------------------------

// One canonical code: the symbol's code with its bits reversed, so that it compares directly
// with the low bits of bit_lo.
struct HuffmanEntry {
  uint16_t mask;        // 2^code_length - 1
  uint16_t code;        // reversed canonical code
  uint8_t code_length;  // 1 to 15
  uint8_t symbol;       // 0 to 15
};

// The entries of a table's latest build, in the order their codes were assigned: shorter codes
// first, equal lengths in ascending symbol order. A value decodes to the first entry that matches,
// so an entry assigned after the code space was full is shadowed and never decoded.
struct HuffmanTable {
  uint8_t entry_count;  // entries written by the latest build; only these belong to the table
  HuffmanEntry entries[kMaxTableEntries];
  uint8_t unused[30];  // keeps the table at the 128 bytes that the memory plan reserves
};

// The third region: three tables and the CRC-16 table, reserved once for the run.
struct TableRegion {
  HuffmanTable run_table;
  HuffmanTable distance_table;
  HuffmanTable length_table;
  uint16_t crc_table[256];
};

static_assert(sizeof(HuffmanEntry) == 6, "mask, code, code_length, symbol");
static_assert(sizeof(HuffmanTable) == 128, "three tables of 128 bytes precede crc_table");
static_assert(sizeof(TableRegion) == 896, "the memory plan reserves 896 bytes of tables");

// ---- Results ---------------------------------------------------------------------------------

enum UnpackCode : int8_t {
  kBadSignature = 0,
  kPackedCrcMismatch = -1,
  kUnpackedCrcMismatch = -2,
  kReadFailed = -3,
  kWriteFailed = -4,
};

// Success or one failure code. Code 0 is a failure: the two are told apart by ok, never by code.
struct UnpackResult {
  bool ok;
  UnpackCode code;  // meaningful only when !ok
};

constexpr UnpackResult unpack_success() {
  return UnpackResult{true, kBadSignature};
}
constexpr UnpackResult unpack_failure(UnpackCode code) {
  return UnpackResult{false, code};
}

// ---- One block's state -----------------------------------------------------------------------

// While decode_chunks runs, the bit window, in_pos and out_pos are kept in locals and stored back
// here at the end of every chunk, before the refill and the flush use them. At rest the window is
// bit_lo and the read-ahead word at in_pos (see bit_window.h): the bits behind bit_lo are those of
// that word, so they need no field of their own.
struct StreamState {
  FileHandle in_handle;   // the archive; only read_block_bytes reads from it
  FileHandle out_handle;  // the output file; only write_out_bytes writes to it
  uint32_t unpacked_size;
  uint32_t remaining;  // block bytes not yet read from the archive
  uint16_t bit_lo;     // the next 16 bits of the stream, next bit in bit 0
#if defined(SELFEXTRACT_DOS)
  // Real mode has one region of each kind, the platform's, at a fixed place: the fields are
  // constants there, which spares the decoder a register or a load at each access. unpack_block
  // is only ever handed these regions (the pointers of platform/dos_services.h).
  static constexpr WindowBytes input_window = 0;
  static constexpr OutputBytes output_buffer = 0;
  static constexpr TableRegion* table_region = &dos_table_area;
#else
  WindowBytes input_window;
  OutputBytes output_buffer;
  TableRegion* table_region;
#endif
  uint8_t spare_bits;  // 0 to 15
  uint8_t chunks_left;
  uint16_t expected_unpacked_crc;
  uint16_t unpacked_crc;
  uint16_t expected_packed_crc;
  uint16_t packed_crc;
  uint16_t in_pos;   // window offset: where the next read lands, or the read-ahead word
  uint16_t out_pos;  // output offset of the next decoded byte
};

// Turns the packed block at the archive's current position into the bytes of out_handle.
// Reads through in_handle, writes through out_handle, uses the three regions, opens and closes
// nothing. With keep_packed a compressed block is written as it stands, header included.
// Gives success, or the failure code; what the output file then holds is fixed per code: empty
// after kBadSignature, the complete output after a CRC mismatch, everything written before the
// failure after kReadFailed or kWriteFailed (plus any part of the failed write), and what the
// flushes wrote before the damage for a damaged stream.
UnpackResult unpack_block(FileHandle in_handle, FileHandle out_handle, WindowBytes input_window,
                          OutputBytes output_buffer, TableRegion* table_region,
                          uint16_t keep_packed);

#endif  // SELFEXTRACT_UNPACK_STREAM_STATE_H_
