// The archives both stubs are run on: a tree of three levels, multi-chunk streams, every kind of
// damaged block, and directories of many entries.
#ifndef SELFEXTRACT_TESTS_DOS_STUB_ARCHIVES_H_
#define SELFEXTRACT_TESTS_DOS_STUB_ARCHIVES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/dos/stub_comparison.h"
#include "tests/support/archive_bytes.h"

#define SKIP_WITHOUT_DOSBOX()                                                                \
  if (!has_dosbox()) {                                                                       \
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox; .ci/run installs it)"; \
  }

// TREE: README (stored), MAIN.TXT and DATA.BIN in the root; SUB\ with A.TXT and B.DAT;
// SUB\DEEP\ with MAN.TXT; OTHER\ with the empty X.DAT and Y.TXT.
ArchiveSpec tree_archive();

// MULTI: STRETCH.BIN, repeats of one 20,000-byte stretch whose matches reach back across the
// flushes; TEXT.TXT (300,000 bytes) and RUNS.BIN (long runs), compressed; STORED.BIN (200,000
// bytes) stored, several window loads.
ArchiveSpec multi_chunk_archive();
Bytes repeated_stretches(size_t stretch, size_t count);

// DAMAGED: GOOD1.TXT, then blocks with a bad signature, a bad method, a damaged stream, then
// GOOD2.TXT, a wrong unpacked CRC, and last a block that claims 5,000 bytes more than the file
// holds, so that its read runs into the end of the file.
ArchiveSpec damaged_archive();

// count stored entries F000.TXT, F001.TXT, ... in the root.
ArchiveSpec many_archive(const std::string& name, size_t count);

// BIGDIR: a directory of 65,532 header bytes, 4,678 empty entries F0000.TXT to F4677.TXT, then
// LAST1.TXT and LAST2.TXT, whose names lie in the last bytes of directory_buffer's segment.
ArchiveSpec big_directory_archive();

// HOSTILE: names that leave the destination, in directory records and in entries, between good
// entries.
ArchiveSpec hostile_names_archive();

// count copies (D1000.EXE on from first_seed) of TREE or, every fourth, DAMAGED, with bytes
// changed at random by seed: in the blocks (in_blocks) or in the directory. Both files of a copy
// get the same changes.
std::vector<ArchiveSpec> damaged_copies(uint32_t first_seed, uint32_t count, bool in_blocks);

// SHARED: entries that share blocks, as create writes files with the same bytes. A.TXT (text,
// compressed in two chunks) and S.BIN (stored) in the root own their blocks; COPY.TXT beside
// them, SUB\B.TXT and SUB\DEEP\C.TXT name A.TXT's block, SUB\T.BIN names S.BIN's; SUB\OWN.DAT
// has a block of its own.
ArchiveSpec shared_blocks_archive();
Bytes shared_text();    // A.TXT's bytes
Bytes shared_binary();  // S.BIN's bytes

#endif  // SELFEXTRACT_TESTS_DOS_STUB_ARCHIVES_H_
