// The packer's decoder refuses what the stub refuses, at the rule the stub applies, and the
// stricter checks of `sfxpack test` (bits past the end, unused bytes) fire. Streams are built
// field by field.
#include "packer/method1/method1_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packer/method1/method1_writer.h"
#include "tests/support/worked_example.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

// A definition that gives one symbol a 1-bit code (code 0) and no other symbol a code.
void put_single_symbol_table(Method1Writer& w, int symbol) {
  w.put_bits(symbol + 1, 5);  // count
  for (int s = 0; s <= symbol; ++s) w.put_bits(s == symbol ? 1 : 0, 4);
}

struct Case {
  const char* what;
  std::function<void(Method1Writer&)> build;
  int chunks;
  std::string message;
};

TEST(Method1Decoder, RefusesBrokenLimitsAndNamesThem) {
  const Case cases[] = {
      {"table count 17",
       [](Method1Writer& w) {
         w.put_bits(0, 2);
         w.put_bits(17, 5);
       },
       1, "counts 17 symbols"},
      {"command count 0",
       [](Method1Writer& w) {
         w.put_bits(0, 2);
         put_single_symbol_table(w, 0);
         w.put_bits(0, 5);
         w.put_bits(0, 5);
         w.put_bits(0, 16);  // command count
       },
       1, "command count is 0"},
      {"distance past the output",
       [](Method1Writer& w) {
         w.put_bits(0, 2);
         put_single_symbol_table(w, 0);  // runs: always 0
         put_single_symbol_table(w, 0);  // distances: value 0, distance 1
         put_single_symbol_table(w, 0);  // lengths: 2
         w.put_bits(2, 16);
         w.put_code(0, 1);  // empty run, then a match with nothing behind it
         w.put_code(0, 1);
         w.put_code(0, 1);
         w.put_code(0, 1);
       },
       1, "reaches 1 bytes back with only 0"},
      {"table without codes",
       [](Method1Writer& w) {
         w.put_bits(0, 2);
         w.put_bits(0, 5);  // the first chunk keeps a run table it never had
         w.put_bits(0, 5);
         w.put_bits(0, 5);
         w.put_bits(1, 16);
       },
       1, "table that has no codes"},
      {"stream growth past the window",
       [](Method1Writer& w) {
         // 17,000 literal bytes, then 2-byte matches whose 14 extra distance bits make the
         // stream grow faster than the output: the window's 61,440 bytes run out first.
         w.put_bits(0, 2);
         w.put_bits(16, 5);  // runs: symbols 0 and 15, one bit each
         for (int s = 0; s < 16; ++s) w.put_bits(s == 0 || s == 15 ? 1 : 0, 4);
         put_single_symbol_table(w, 15);  // distances 16,385 to 32,768
         put_single_symbol_table(w, 0);   // lengths: 2
         const int matches = 24000;
         w.put_bits(matches + 1, 16);
         w.put_code(1, 1);  // symbol 15: a run of 16,384 + 616
         w.put_bits(616, 14);
         w.put_literals(Bytes(17000, 'x'));
         for (int i = 0; i < matches; ++i) {
           w.put_code(0, 1);
           w.put_bits(0, 14);  // distance 16,385
           w.put_code(0, 1);
           w.put_code(0, 1);  // empty run
         }
         // A second chunk keeps the block from having been read whole.
         w.put_literals(Bytes(20000, 0));
       },
       2, "past the 61,440 bytes in hand"},
  };
  for (const Case& c : cases) {
    Method1Writer w;
    c.build(w);
    DecodeResult r = decode_method1(w.finish(), c.chunks);
    ASSERT_TRUE(r.fault) << c.what;
    EXPECT_NE(r.fault->what.find(c.message), std::string::npos) << c.what << ": " << r.fault->what;
  }
}

TEST(Method1Decoder, BitsPastTheEndAndUnusedBytesAreFaults) {
  // The worked example decodes; without its last byte the final run's code lies past the end;
  // with a byte more, that byte is never used.
  const Bytes& example = kWorkedExampleStream;
  EXPECT_FALSE(decode_method1(example, 1).fault);
  Bytes cut(example.begin(), example.end() - 1);
  DecodeResult r = decode_method1(cut, 1);
  ASSERT_TRUE(r.fault);
  EXPECT_NE(r.fault->what.find("run past its end"), std::string::npos) << r.fault->what;
  Bytes longer = example;
  longer.push_back(0);
  r = decode_method1(longer, 1);
  ASSERT_TRUE(r.fault);
  EXPECT_NE(r.fault->what.find("end 1 bytes before the stream does"), std::string::npos);
}

}  // namespace
}  // namespace sfx
