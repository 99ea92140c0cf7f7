// Table choice, exact cost and output of one method-1 chunk.
#include "packer/method1/chunk_coder.h"

#include "packer/method1/method1_format.h"

namespace sfx {
namespace {

void count_value(ChunkStats& stats, TableId table, uint32_t value) {
  int symbol = value_symbol(value);
  ++stats.counts[table][symbol];
  stats.fixed_bits += symbol_extra_bits(symbol);
}

uint64_t coded_bits(const SymbolCounts& counts, const CodeLengths& lengths) {
  uint64_t bits = 0;
  for (int s = 0; s < kTableSymbols; ++s) bits += uint64_t{counts[s]} * lengths[s];
  return bits;
}

bool codes_every_used_symbol(const SymbolCounts& counts, const CodeLengths& lengths) {
  for (int s = 0; s < kTableSymbols; ++s)
    if (counts[s] != 0 && lengths[s] == 0) return false;
  return true;
}

bool table_used(const SymbolCounts& counts) {
  for (uint32_t c : counts)
    if (c != 0) return true;
  return false;
}

// One table's codes as the stream takes them: bit-reversed, so that a code and the value's extra
// bits go out as one number field.
struct StreamCodes {
  uint32_t reversed[kTableSymbols];
  int lengths[kTableSymbols];

  explicit StreamCodes(const HuffmanCode& code) {
    for (int s = 0; s < kTableSymbols; ++s) {
      uint32_t r = code.codes[s];
      r = ((r >> 1) & 0x5555u) | ((r & 0x5555u) << 1);
      r = ((r >> 2) & 0x3333u) | ((r & 0x3333u) << 2);
      r = ((r >> 4) & 0x0F0Fu) | ((r & 0x0F0Fu) << 4);
      r = ((r >> 8) & 0x00FFu) | ((r & 0x00FFu) << 8);
      lengths[s] = code.lengths[s];
      reversed[s] = lengths[s] == 0 ? 0 : r >> (16 - lengths[s]);
    }
  }
};

void put_value(Method1Writer& writer, const StreamCodes& codes, uint32_t value) {
  int symbol = value_symbol(value);
  int length = codes.lengths[symbol];
  // At most 15 code bits and 14 extra bits.
  writer.put_bits(codes.reversed[symbol] | (value_extra(value) << length),
                  length + symbol_extra_bits(symbol));
}

}  // namespace

ChunkStats gather_stats(std::span<const Command> commands) {
  ChunkStats stats;
  stats.fixed_bits = kCommandCountBits;
  for (const Command& c : commands) {
    count_value(stats, kRunTable, c.run);
    stats.fixed_bits += 8 * uint64_t{c.run};
    if (c.length == 0) continue;
    count_value(stats, kDistanceTable, c.distance - 1);
    count_value(stats, kLengthTable, c.length - kMinMatchLength);
  }
  return stats;
}

ChunkPlan plan_chunk(const ChunkStats& stats, const HeldTables& held) {
  ChunkPlan plan;
  plan.bits = stats.fixed_bits;
  for (int t = 0; t < kTablesPerChunk; ++t) {
    const SymbolCounts& counts = stats.counts[t];
    if (!table_used(counts)) {
      plan.keep[t] = true;
      plan.codes[t] = held.codes[t];
      plan.bits += kTableCountBits;
      continue;
    }
    HuffmanCode fresh = canonical_code(limited_code_lengths(counts));
    uint64_t fresh_bits = fresh.definition_bits() + coded_bits(counts, fresh.lengths);
    if (held.defined[t] && codes_every_used_symbol(counts, held.codes[t].lengths)) {
      uint64_t kept_bits = kTableCountBits + coded_bits(counts, held.codes[t].lengths);
      if (kept_bits <= fresh_bits) {
        plan.keep[t] = true;
        plan.codes[t] = held.codes[t];
        plan.bits += kept_bits;
        continue;
      }
    }
    plan.codes[t] = fresh;
    plan.bits += fresh_bits;
  }
  return plan;
}

void write_chunk(Method1Writer& writer, std::span<const uint8_t> chunk_data,
                 std::span<const Command> commands, const ChunkPlan& plan) {
  for (int t = 0; t < kTablesPerChunk; ++t) {
    if (plan.keep[t]) {
      writer.put_bits(0, kTableCountBits);
      continue;
    }
    int count = plan.codes[t].definition_count();
    writer.put_bits(count, kTableCountBits);
    for (int s = 0; s < count; ++s) writer.put_bits(plan.codes[t].lengths[s], kCodeLengthBits);
  }
  writer.put_bits(static_cast<uint32_t>(commands.size()), kCommandCountBits);
  const StreamCodes runs(plan.codes[kRunTable]), distances(plan.codes[kDistanceTable]),
      lengths(plan.codes[kLengthTable]);
  size_t pos = 0;
  for (const Command& c : commands) {
    put_value(writer, runs, c.run);
    writer.put_literals(chunk_data.subspan(pos, c.run));
    pos += c.run;
    if (c.length == 0) continue;
    put_value(writer, distances, c.distance - 1);
    put_value(writer, lengths, c.length - kMinMatchLength);
    pos += c.length;
  }
}

void hold_tables(HeldTables& held, const ChunkPlan& plan) {
  for (int t = 0; t < kTablesPerChunk; ++t) {
    if (plan.keep[t]) continue;
    held.codes[t] = plan.codes[t];
    held.defined[t] = true;
  }
}

}  // namespace sfx
