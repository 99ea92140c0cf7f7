// The fixed texts, byte for byte as the console shows them, and the builtin_name field.
#include "driver/fixed_texts.h"

const FixedTexts fixed_texts = {
    "selfextract 1.0 - archive extractor - (c) 2026 The selfextract developers\r\n\n",
    " Open",
    " CRC",
    " Read",
    " Write",
    " File Error!\n\r",
};

// A text longer than its member does not compile; one shorter would be padded with NULs, which
// the tests of the exact bytes catch.
static_assert(__builtin_offsetof(FixedTexts, open_word) == 0x4D &&
                  __builtin_offsetof(FixedTexts, crc_word) == 0x53 &&
                  __builtin_offsetof(FixedTexts, read_word) == 0x58 &&
                  __builtin_offsetof(FixedTexts, write_word) == 0x5E &&
                  __builtin_offsetof(FixedTexts, file_error) == 0x65 && sizeof(FixedTexts) == 0x74,
              "the texts keep the offsets of the real-mode image");

#if defined(SELFEXTRACT_DOS)
__attribute__((used)) BuiltinName builtin_name = {{0}};
static_assert(sizeof(FixedTexts) + sizeof(BuiltinName) == 0x81, "the code starts at 0x81");
#else
__attribute__((used)) BuiltinName builtin_name = {
    {'S', 'E', 'L', 'F', 'E', 'X', 'T', 'R', 'A', 'C', 'T', '-', 'N', 'A', 'M', 'E'},
    {0},
};
static_assert(sizeof(BuiltinName) == kBuiltinNameMarkerBytes + kBuiltinNameBytes,
              "the name follows the marker without a gap");
#endif
