// The writer's rules by example: bit order, literal placement behind the current bit word, the
// final-word rule, and the format's worked example written from its commands and tables.
#include "packer/method1/method1_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "packer/method1/chunk_coder.h"
#include "packer/method1/huffman_code.h"
#include "packer/method1/method1_decoder.h"
#include "tests/support/worked_example.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Method1Writer, NumberFieldsLsbFirstCodesMsbFirst) {
  Method1Writer w;
  w.put_bits(0b101, 3);   // bits 1,0,1 into bits 0..2
  w.put_code(0b110, 3);   // bits 1,1,0 into bits 3..5
  w.put_bits(0x3FF, 10);  // fills the word to 16 bits
  EXPECT_EQ(w.finish(), (Bytes{0xDD, 0xFF}));
}

TEST(Method1Writer, LiteralsStandBehindTheCurrentWordWhichKeepsFilling) {
  Method1Writer w;
  w.put_bits(1, 1);
  w.put_literals(Bytes{0xAA, 0xBB});
  w.put_bits(0x7FFF, 15);  // completes the word reserved before the literals
  w.put_bits(1, 1);        // reserves a new word behind the literals
  w.put_bits(0, 8);
  w.put_bits(1, 1);  // 10 bits in the last word: both bytes are written
  EXPECT_EQ(w.finish(), (Bytes{0xFF, 0xFF, 0xAA, 0xBB, 0x01, 0x02}));
}

TEST(Method1Writer, LastWordOfAtMostEightBitsLosesItsHighByte) {
  struct Case {
    int bits;
    bool literals_after;
    size_t size;
  };
  for (Case c : {Case{8, false, 1}, Case{9, false, 2}, Case{1, false, 1}, Case{3, true, 3}}) {
    Method1Writer w;
    w.put_bits(0xFF, c.bits);
    if (c.literals_after) w.put_literals(Bytes{1});  // the word is no longer the last thing
    EXPECT_EQ(w.finish().size(), c.size) << c.bits << " bits";
  }
}

TEST(Method1Writer, RollbackForgetsBitsOfAPartlyFilledWord) {
  Method1Writer w;
  w.put_bits(0b11, 2);
  Method1Writer::Checkpoint point = w.checkpoint();
  w.put_bits(0x3FFF, 14);
  w.put_literals(Bytes{9, 9, 9});
  w.put_bits(0xFFFF, 16);
  w.rollback(point);
  w.put_bits(0, 14);
  w.put_bits(1, 1);
  EXPECT_EQ(w.finish(), (Bytes{0x03, 0x00, 0x01}));
}

// The format's worked example (tests/support/worked_example.h), from its commands and tables.
TEST(Method1Writer, WritesTheWorkedExampleByteForByte) {
  ChunkPlan plan;
  plan.codes[kRunTable] = canonical_code({1, 0, 1});
  plan.codes[kDistanceTable] = canonical_code({0, 0, 1});
  plan.codes[kLengthTable] = canonical_code({0, 0, 0, 1});
  const Bytes& text = kWorkedExampleOutput;
  const Command commands[] = {{3, 3, 8}, {0, 0, 0}};

  Method1Writer w;
  w.put_bits(0, 2);  // the two skipped bits
  write_chunk(w, text, commands, plan);
  Bytes stream = w.finish();
  EXPECT_EQ(stream, kWorkedExampleStream);

  DecodeResult decoded = decode_method1(stream, 1);
  ASSERT_FALSE(decoded.fault) << decoded.fault->what;
  EXPECT_EQ(decoded.output, text);
}

}  // namespace
}  // namespace sfx
