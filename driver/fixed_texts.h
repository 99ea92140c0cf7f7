// The stub's fixed texts and its builtin_name field.
//
// The texts are laid out back to back in one record, in the order and at the offsets the
// real-mode image keeps them at its start, so that the line ends can share the tail of
// " File Error!": LF CR and the NUL behind it serve on their own as the success line end.
#ifndef SELFEXTRACT_DRIVER_FIXED_TEXTS_H_
#define SELFEXTRACT_DRIVER_FIXED_TEXTS_H_

#include <stdint.h>

constexpr uint16_t kBannerPrintableBytes = 73;
constexpr uint16_t kBuiltinNameBytes = 13;  // an 8.3 name (at most 12 bytes) and NULs
constexpr uint16_t kBuiltinNameMarkerBytes = 16;

// Every text NUL-terminated, written with put_string.
struct FixedTexts {
  uint8_t banner[kBannerPrintableBytes + 4];  // 73 printable bytes, CR LF LF
  uint8_t open_word[6];                       // " Open": the output file could not be created
  uint8_t crc_word[5];                        // " CRC": bad signature or a CRC mismatch
  uint8_t read_word[6];                       // " Read"
  uint8_t write_word[7];                      // " Write"
  uint8_t file_error[15];                     // " File Error!" LF CR: ends every failure line
};

extern const FixedTexts fixed_texts;

// The LF CR that ends a success line: the last three bytes of file_error.
inline const uint8_t* success_line_end() {
  return fixed_texts.file_error + sizeof fixed_texts.file_error - 3;
}

// The name under which the stub opens its own file when the platform gives no program path.
// The packer writes the shipped file's name into it; the last byte always stays NUL. In the host
// build the packer finds the field by the marker right in front of it; in the real-mode image the
// field has a fixed place right behind the fixed texts and carries no marker. It is writable
// data, not a constant, so that the bytes stay in the image as one record and are never folded
// into code.
struct BuiltinName {
#if !defined(SELFEXTRACT_DOS)
  uint8_t marker[kBuiltinNameMarkerBytes];  // "SELFEXTRACT-NAME", without a NUL
#endif
  uint8_t name[kBuiltinNameBytes];
};

extern BuiltinName builtin_name;

#endif  // SELFEXTRACT_DRIVER_FIXED_TEXTS_H_
