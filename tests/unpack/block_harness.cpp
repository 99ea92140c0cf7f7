// The block harness over the in-memory platform.
#include "tests/unpack/block_harness.h"

#include <stdexcept>

namespace {

BlockRun run_on_platform(const Bytes& archive, uint16_t keep_packed) {
  MemoryPlatform& platform = memory_platform();
  platform.files["A"] = archive;
  // The logs are emptied for each block, so that after run_next_block they hold only that block's
  // requests.
  platform.reads.clear();
  platform.writes.clear();
  HandleResult in = dos_open_read(reinterpret_cast<const uint8_t*>("A"));
  HandleResult out = dos_create(reinterpret_cast<const uint8_t*>("OUT"));
  // A failed open is thrown, not returned, so it cannot pass for a verdict of unpack_block.
  if (in.failed || out.failed) throw std::runtime_error("harness could not open its files");
  BlockRun run;
  run.result = unpack_block(in.handle, out.handle, dos_input_window(), dos_output_buffer(),
                            dos_table_region(), keep_packed);
  // Taken even when the block failed, so that a test can compare what was written before the
  // failure.
  run.output = platform.files["OUT"];
  // Sizes asked, not delivered: a read of 27120 bytes is logged so even with 7120 left in the
  // file.
  for (const ReadRequest& read : platform.reads) run.read_sizes.push_back(read.asked);
  for (const WriteRequest& write : platform.writes) run.write_sizes.push_back(write.asked);
  return run;
}

}  // namespace

BlockRun run_block(const Bytes& archive, uint16_t keep_packed,
                   const std::function<void(MemoryPlatform&)>& faults) {
  reset_memory_platform();
  // Faults are set before the files are opened, so they are already in place for the open and
  // create calls.
  if (faults) faults(memory_platform());
  return run_on_platform(archive, keep_packed);
}

BlockRun run_next_block(const Bytes& archive) {
  return run_on_platform(archive, 0);
}

std::string describe(const UnpackResult& result) {
  if (result.ok) return "ok";
  switch (result.code) {
    case kBadSignature:
      return "bad_signature";
    case kPackedCrcMismatch:
      return "packed_crc_mismatch";
    case kUnpackedCrcMismatch:
      return "unpacked_crc_mismatch";
    case kReadFailed:
      return "read_failed";
    case kWriteFailed:
      return "write_failed";
  }
  // Reached by a code with no case above, which is then shown as its number.
  return "code " + std::to_string(result.code);
}
