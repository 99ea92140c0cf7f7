// The stream format's worked example, for every suite that decodes or writes it: one chunk of 14
// stream bytes that decodes to "abc" three times and then "ab".
//
// Its tables give the run lengths 1,0,1, the distances 0,0,1 and the match lengths 0,0,0,1; its
// two commands are a run of "abc" with a match of distance 3 and length 8 behind it, then an
// empty run.
#ifndef SELFEXTRACT_TESTS_SUPPORT_WORKED_EXAMPLE_H_
#define SELFEXTRACT_TESTS_SUPPORT_WORKED_EXAMPLE_H_

#include <cstdint>
#include <vector>

inline const std::vector<uint8_t> kWorkedExampleStream = {0x8C, 0x80, 0x18, 0x00, 0x41, 0x00, 0x20,
                                                          0x04, 0x00, 0x86, 0x61, 0x62, 0x63, 0x00};
inline const std::vector<uint8_t> kWorkedExampleOutput = {'a', 'b', 'c', 'a', 'b', 'c',
                                                          'a', 'b', 'c', 'a', 'b'};

#endif  // SELFEXTRACT_TESTS_SUPPORT_WORKED_EXAMPLE_H_
