// The command tail, the console writer, fold_copy_word and the fixed texts.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/console.h"
#include "driver/fixed_texts.h"
#include "driver/fold_copy_word.h"
#include "driver/run_state.h"
#include "tests/driver/sfx_fixture.h"

namespace {

// A RunState whose command tail holds text and its CR from position 1, parsed.
RunState parsed(const std::string& text) {
  RunState run;
  std::memset(&run, 0xEE, sizeof run);  // nothing may rely on fields parse does not set
  // Text starts at position 1, which keeps position 0 free to mean "no word". It must leave room
  // for the CR within command_tail.
  std::memcpy(run.command_tail + 1, text.data(), text.size());
  run.command_tail[1 + text.size()] = kCarriageReturn;
  parse_command_tail(run);
  return run;
}

// The word at position as the scanners see it: up to a blank or the CR.
std::string word_at(const RunState& run, uint16_t position) {
  // Position 0 is the parser's value for an absent destination or pattern, so it must not be read
  // as an index.
  if (position == 0) return "<none>";
  std::string word;
  for (uint16_t i = position; run.command_tail[i] != ' ' && run.command_tail[i] != '\r'; ++i) {
    word.push_back(static_cast<char>(run.command_tail[i]));
  }
  return word;
}

// Letters come out in this fixed order, whatever the order in the tail, so expected strings must
// follow it: "-c -l" gives "lc".
std::string options_of(const RunState& run) {
  std::string set;
  if (run.opt_silent) set += 's';
  if (run.opt_recurse) set += 'r';
  if (run.opt_stop_on_error) set += 'e';
  if (run.opt_names_only) set += 'n';
  if (run.opt_one_line) set += 'l';
  if (run.opt_keep_packed) set += 'c';
  return set;
}

struct TailCase {
  const char* tail;
  const char* destination;
  const char* pattern;
  const char* options;
};

// The first word is the destination only if it is no option, and the word right behind it is the
// first pattern only under the same condition. Options are case-sensitive, and unknown ones are
// ignored without an error.
TEST(ParseCommandTail, RecognisesDestinationFirstPatternAndOptions) {
  const TailCase cases[] = {
      {"", "<none>", "<none>", ""},
      {"-s", "<none>", "<none>", "s"},
      {"OUT", "OUT", "<none>", ""},
      {"OUT *.DAT -e -n", "OUT", "*.DAT", "en"},
      {"-s OUT", "<none>", "<none>", "s"},  // OUT behind an option is left to the walk
      {"OUT -S", "OUT", "<none>", ""},
      {"OUT -x", "OUT", "<none>", ""},
      {"OUT -sn", "OUT", "<none>", "s"},  // only the byte after '-' counts
      {"OUT -", "OUT", "<none>", ""},
      {"OUT -r *.TXT", "OUT", "<none>", "r"},  // no pattern is recognised behind an option
      {"  OUT   A  B   -c  -l ", "OUT", "A", "lc"},
      {"OUT\tX *.DAT", "OUT\tX", "*.DAT", ""},  // a TAB is a word byte
      {"out", "out", "<none>", ""},
      {"A B C D -r -e -n -l -c -s", "A", "B", "srenlc"},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.tail);
    RunState run = parsed(c.tail);
    EXPECT_EQ(word_at(run, run.destination_word), c.destination);
    EXPECT_EQ(word_at(run, run.pattern_cursor), c.pattern);
    EXPECT_EQ(options_of(run), c.options);
    // The tail buffer and fields were filled with 0xEE beforehand, so these zeros prove that
    // parsing sets them itself.
    EXPECT_EQ(run.extracted_count, 0);
    EXPECT_EQ(run.column, 0);
    EXPECT_EQ(run.command_tail[0], 0);
  }
}

TEST(ParseCommandTail, ATailWithoutCarriageReturnStillEnds) {
  RunState run;
  // Overwrites every byte, the last included, so no CR exists until parsing begins. The scan must
  // still come to rest on the final index instead of running out of the array.
  std::memset(run.command_tail, 'A', sizeof run.command_tail);
  parse_command_tail(run);
  EXPECT_EQ(run.destination_word, 1);
  EXPECT_EQ(skip_word(run.command_tail, 1), kCommandTailBytes - 1);
}

TEST(WordScanners, StopAtTheCarriageReturnAndTreatNulAsAWordByte) {
  const uint8_t tail[] = {0, 'A', 0, 'B', ' ', ' ', 'C', ' ', '\r', 'X'};
  // skip_word also passes the blanks behind the word: the word ends at 4, and the result is 6,
  // where C starts.
  EXPECT_EQ(skip_word(tail, 1), 6);  // A NUL B is one word
  EXPECT_EQ(skip_word(tail, 6), 8);
  EXPECT_EQ(skip_word(tail, 8), 8);  // at the CR: no move
  EXPECT_EQ(skip_blanks(tail, 4), 6);
  EXPECT_EQ(skip_blanks(tail, 7), 8);
}

// Folding subtracts 0x20 from each byte from 0x61 up, not just from letters: '{' (0x7B) becomes
// '[' (0x5B) and 0xFF becomes 0xDF. NUL, TAB and CR end a word here, although the tail scanners
// treat NUL and TAB as word bytes.
TEST(FoldCopyWord, LowersEveryByteFrom0x61AndEndsAtTheFirstByteUpTo0x20) {
  struct Case {
    std::string source;
    std::string folded;
  };
  const Case cases[] = {
      {"abc{~\x7f\xe0\xff ", "ABC[^_\xc0\xdf"},
      {"OUT\tX", "OUT"},
      {"dir\\x.y\r", "DIR\\X.Y"},
      {std::string("A\0B", 3), "A"},
      {"\x1f", ""},
      {" X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string source = c.source + '\r';
    uint8_t target[16];
    std::memset(target, 0x77, sizeof target);
    uint16_t end = fold_copy_word(reinterpret_cast<const uint8_t*>(source.data()), 0, target, 2,
                                  sizeof target);
    // The result is the position behind the written NUL: "OUT" from position 2 puts its NUL at 5
    // and returns 6. An empty word still writes a NUL and returns 3.
    EXPECT_EQ(end, 2 + c.folded.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target + 2)), c.folded);
    EXPECT_EQ(target[0], 0x77);  // nothing before the start position
  }
}

TEST(FoldCopyWord, AWordThatDoesNotFitIsCutShortInsideTheTarget) {
  const uint8_t source[] = "abcdef";
  uint8_t target[8];
  std::memset(target, 0x77, sizeof target);
  // Zero reports a word cut short. It cannot be mistaken for an end position, since a word that
  // fits returns at least its start plus one.
  EXPECT_EQ(fold_copy_word(source, 0, target, 3, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target + 3)), "ABCD");  // NUL at target[7]
  // Exactly fitting: four bytes and the NUL in positions 3 to 7.
  const uint8_t four[] = "abcd";
  // The literal's own NUL ends the source word. The result 8 equals the target size, so an end
  // position may lie one past the last byte without meaning failure.
  EXPECT_EQ(fold_copy_word(four, 0, target, 3, 8), 8);
}

TEST(Console, CountsTheColumnIn8BitsAndWritesNothingWhenSilent) {
  // Both rounds expect the same columns: silence suppresses the output, but counting goes on.
  for (uint8_t silent : {0, 1}) {
    SCOPED_TRACE(silent);
    reset_memory_platform();
    RunState run = parsed(silent ? "-s" : "");
    for (int i = 0; i < 255; ++i) put_char(run, 'x');
    EXPECT_EQ(run.column, 255);
    put_char(run, '\t');  // below 0x20
    EXPECT_EQ(run.column, 0);
    // A blank is 0x20, the lowest byte that advances the column; bytes below it reset the column
    // to 0.
    for (int i = 0; i < 256; ++i) put_char(run, ' ');
    EXPECT_EQ(run.column, 0);  // 256 wraps to 0
    const uint8_t text[] = "ab";
    put_string(run, text);
    EXPECT_EQ(run.column, 2);
    put_cr(run);
    EXPECT_EQ(run.column, 0);
    // 515 characters in the loud round; put_cr adds a single one.
    EXPECT_EQ(memory_platform().console.size(), silent ? 0u : 255u + 1 + 256 + 2 + 1);
  }
}

TEST(FixedTexts, AreByteForByteTheStatusWordsAndA73ByteBanner) {
  std::string banner(reinterpret_cast<const char*>(fixed_texts.banner));
  ASSERT_EQ(banner, kBanner);
  ASSERT_EQ(banner.size(), 76u);
  for (int i = 0; i < 73; ++i) EXPECT_TRUE(banner[i] >= 0x20 && banner[i] < 0x7F) << i;
  EXPECT_EQ(banner.substr(73), "\r\n\n");
  EXPECT_NE(banner.find("selfextract"), std::string::npos);
  EXPECT_NE(banner.find("1.0"), std::string::npos);
  EXPECT_NE(banner.find("(c)"), std::string::npos);

  // Takes an explicit size so that the terminating NUL is compared too, which a C string
  // comparison would leave out.
  auto text = [](const uint8_t* bytes, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
  };
  EXPECT_EQ(text(fixed_texts.open_word, 6), std::string(" Open\0", 6));
  EXPECT_EQ(text(fixed_texts.crc_word, 5), std::string(" CRC\0", 5));
  EXPECT_EQ(text(fixed_texts.read_word, 6), std::string(" Read\0", 6));
  EXPECT_EQ(text(fixed_texts.write_word, 7), std::string(" Write\0", 7));
  EXPECT_EQ(text(fixed_texts.file_error, 15), std::string(" File Error!\n\r\0", 15));
  EXPECT_EQ(text(success_line_end(), 3), std::string("\n\r\0", 3));
}

TEST(BuiltinName, SitsRightBehindItsMarker) {
  // The marker's 16 bytes are all text with no NUL, so the string must be built by length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(builtin_name.marker), 16),
            "SELFEXTRACT-NAME");
  // Rules out padding between marker and name: the name must start exactly 16 bytes into the
  // structure. Its 13 bytes hold an 8.3 name of 12 characters and a NUL.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&builtin_name) + 16, builtin_name.name);
  EXPECT_EQ(sizeof builtin_name.name, 13u);
}

TEST(RunStub, WritesTheBannerUnlessSilent) {
  // An archive with one root record and no entries loads properly but produces no status lines,
  // leaving the banner as the only output.
  const Bytes empty_archive = make_sfx({{"", {}}});
  EXPECT_EQ(run(empty_archive, "").console, kBanner);
  // The option stands behind the destination, yet the banner is already suppressed, so the tail
  // has to be parsed before the banner is written.
  EXPECT_EQ(run(empty_archive, "OUT -s").console, "");
  EXPECT_EQ(memory_platform().exit_code, 0);
}

}  // namespace
