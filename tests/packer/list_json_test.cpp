// What `sfxpack list --json` gives scripts, and how list and test name a file by its original
// path with --name-map.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_files.h"
#include "packer/method1/block_encoder.h"
#include "packer/names/json_text.h"
#include "run_program.h"
#include "tests/support/archive_builder.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::Ran;
using testing::run_program;
using testing::ScratchFolder;
using testing::write_file;

// SFXPACK_PATH is a macro supplied from outside this source, so the tests run the sfxpack binary
// that the build names.
const std::string kSfxpack = SFXPACK_PATH;
// These six bytes give the `"stub_bytes": 6` expected below, and a stub without a builtin name is
// listed with `"builtin_name": null`.
const Bytes kForeignStub = {'M', 'Z', 's', 't', 'u', 'b'};

TEST(JsonText, KeepsUtf8AndEscapesEveryOtherByteRecoverably) {
  struct Case {
    std::string bytes;
    // The whole JSON token, with its surrounding quotes. In the raw strings a doubled backslash is
    // two characters of output, which a JSON parser reads back as one.
    const char* literal;
  };
  // Two layers of escaping meet here. In "A\xe9.TXT" the byte E9 would open a three-byte sequence,
  // but '.' cannot continue it, so it becomes the text \xe9, whose backslash JSON then doubles. A
  // name that really holds backslash and x gets \x5c for that backslash, so undoing the \xNN texts
  // after parsing gives back the exact bytes.
  const Case cases[] = {
      {"SUB\\A.TXT", R"("SUB\\A.TXT")"},
      {"caf\xc3\xa9 \xf0\x9f\x93\x81", "\"caf\xc3\xa9 \xf0\x9f\x93\x81\""},  // UTF-8 as it is
      {"A\xe9.TXT", R"("A\\xe9.TXT")"},          // no UTF-8: the text \xNN
      {"a\\xb", R"("a\\x5cxb")"},                // so a backslash before x cannot pass for one
      {"\xc0\xaf", R"("\\xc0\\xaf")"},           // an overlong '/'
      {"\xed\xa0\x80", R"("\\xed\\xa0\\x80")"},  // a surrogate
      {"\xf4\x90\x80\x80", R"("\\xf4\\x90\\x80\\x80")"},  // above U+10FFFF
      {"\xe2\x82", R"("\\xe2\\x82")"},                    // cut short
      {std::string("q\"\n\t\x01\x7f", 6), R"("q\"\n\t\u0001\u007f")"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.bytes), c.literal) << c.literal;
}

// One archive with a compressed file, two entries on one stored block, a name that is no UTF-8,
// an empty folder and a block past the end, listed with a map that names two of its files.
TEST(ListJson, OneDocumentWithEveryFieldAndTheMapsOriginals) {
  ScratchFolder scratch;
  const Bytes text(3000, 'x');
  const Bytes compressed = *encode_compressed_block(text, 6);
  // Blocks are numbered across folders in entry order: A is 0, B is 1, C is 2 and the file in SUB
  // is 3. EMPTY has no entry and so adds no block. The indices in the patches below rely on this
  // order.
  BuiltArchive archive =
      build_archive(kForeignStub, {{"",
                                    {{"A.TXT", compressed},
                                     {"B.BIN", stored_block(std::string("bee"))},
                                     {"C.BIN", stored_block(std::string("unused"))}}},
                                   {"SUB\\", {{"N\xe9.TXT", stored_block(std::string("n"))}}},
                                   {"EMPTY\\", {}}});
  // C's own block stays in the file, but no entry points to it any more. B and C are therefore
  // both expected with 3 unpacked bytes, 11 block bytes and the shared-block flag.
  put_be32(archive.file, archive.block_offset_fields[2], archive.block_offsets[1]);  // shares B's
  // The listing shows this offset as 2147483647 and leaves every value that would come from the
  // block null. The directory's CRC field is not rewritten after the two patches, and
  // `directory_crc_right` is expected to be false.
  put_be32(archive.file, archive.block_offset_fields[3], 0x7fffffff);                // far away
  write_executable((scratch.path() / "SETUP.EXE").string(), archive.file);
  // Each line holds the original path, a tab and the stored path. Originals are UTF-8, while the
  // stored side carries the raw byte E9 just as the archive does. EMPTY and B.BIN have no line, so
  // their originals are null.
  write_file(scratch.path() / "names.map",
             std::string("read me.txt\tA.TXT\nsub/n\xc3\xa9.txt\tSUB\\N\xe9.TXT\n"));

  Ran ran = run_program(kSfxpack, {"list", "--json", "--name-map", "names.map", "SETUP.EXE"},
                        scratch.path());
  EXPECT_EQ(ran.status, 1) << "a block past the end: " << ran.err;
  // Reads a big-endian 16-bit value from the patched bytes, so the expected CRC is whatever the
  // file really holds.
  const auto be16 = [&](size_t at) { return archive.file[at] << 8 | archive.file[at + 1]; };
  // Only the first two offsets are needed: C now repeats B's, and the last file's is the fixed
  // number patched in.
  const std::string offsets[] = {std::to_string(archive.block_offsets[0]),
                                 std::to_string(archive.block_offsets[1])};
  // The text stops just inside the last file's `problems` list, so the wording of that fault is
  // not pinned here. A stored block's 11 bytes are 8 bytes more than its 3 of content.
  const std::string expected =
      "{\n"
      "  \"format\": \"sfxpack-list-1\",\n"
      "  \"archives\": [\n"
      "    {\n"
      "      \"file\": \"SETUP.EXE\",\n"
      "      \"stub_bytes\": 6,\n"
      "      \"builtin_name\": null,\n"
      "      \"directory_bytes\": " +
      std::to_string(archive.header_length) +
      ",\n"
      "      \"directory_crc\": " +
      std::to_string(be16(archive.header_offset + 6)) +
      ",\n"
      "      \"directory_crc_right\": false,\n"
      "      \"flags_from\": \"headers\",\n"
      "      \"folders\": [\n"
      "        {\"stored\": \"\", \"original\": null},\n"
      "        {\"stored\": \"SUB\\\\\", \"original\": \"sub\"},\n"
      "        {\"stored\": \"EMPTY\\\\\", \"original\": null}\n"
      "      ],\n"
      "      \"files\": [\n"
      "        {\"stored\": \"A.TXT\", \"original\": \"read me.txt\", \"method\": \"method-1\", "
      "\"unpacked_size\": 3000, \"block_bytes\": " +
      std::to_string(compressed.size()) + ", \"block_offset\": " + offsets[0] + ", " +
      "\"unpacked_crc\": " + std::to_string(compressed[12] << 8 | compressed[13]) +
      ", \"packed_crc\": " + std::to_string(compressed[14] << 8 | compressed[15]) +
      ", \"chunks\": 1, \"flags\": [], \"problems\": []},\n"
      "        {\"stored\": \"B.BIN\", \"original\": null, \"method\": \"stored\", "
      "\"unpacked_size\": 3, \"block_bytes\": 11, \"block_offset\": " +
      offsets[1] +
      ", \"unpacked_crc\": null, \"packed_crc\": null, \"chunks\": null, "
      "\"flags\": [\"shared-block\"], \"problems\": []},\n"
      "        {\"stored\": \"C.BIN\", \"original\": null, \"method\": \"stored\", "
      "\"unpacked_size\": 3, \"block_bytes\": 11, \"block_offset\": " +
      offsets[1] +
      ", \"unpacked_crc\": null, \"packed_crc\": null, \"chunks\": null, "
      "\"flags\": [\"shared-block\"], \"problems\": []},\n"
      "        {\"stored\": \"SUB\\\\N\\\\xe9.TXT\", \"original\": \"sub/n\xc3\xa9.txt\", "
      "\"method\": null, \"unpacked_size\": null, \"block_bytes\": null, \"block_offset\": "
      "2147483647, \"unpacked_crc\": null, \"packed_crc\": null, \"chunks\": null, "
      "\"flags\": [\"fault\"], \"problems\": [";
  ASSERT_EQ(ran.out.substr(0, expected.size()), expected) << ran.out;
  // The unreadable file counts among the 4 files but adds no bytes: 3000 + 3 + 3 = 3006. The
  // shared block is counted once for each entry, hence 22 = 2 * 11.
  EXPECT_NE(ran.out.find("\"totals\": {\"files\": 4, \"folders\": 3, \"unpacked_bytes\": 3006, "
                         "\"block_bytes\": " +
                         std::to_string(compressed.size() + 22) + "}\n    }\n  ]\n}\n"),
            std::string::npos)
      << ran.out;
}

// A damaged file is named by its original path too, where a map names it; the text listing shows
// the original behind each stored path.
TEST(ListJson, ListAndTestNameFilesByTheirOriginalPathsWithAMap) {
  ScratchFolder scratch;
  BuiltArchive archive = build_archive(
      kForeignStub, {{"LONGNA_1\\", {{"FILEON_1.TXT", stored_block(std::string("one"))}}}});
  // The archive's only block now lies past the end of the file, which gives both commands a fault
  // to report.
  put_be32(archive.file, archive.block_offset_fields[0], 0x7fffffff);
  write_executable((scratch.path() / "SETUP.EXE").string(), archive.file);
  // The lines end in CR LF, and the CR must not become part of the stored name, or the first line
  // would match no file. The second line names a file that the archive lacks.
  write_file(scratch.path() / "names.map",
             std::string("long name/file one.txt\tLONGNA_1\\FILEON_1.TXT\r\n"
                         "gone.txt\tGONE.TXT\r\n"));
  Ran test =
      run_program(kSfxpack, {"test", "--name-map", "names.map", "SETUP.EXE"}, scratch.path());
  EXPECT_EQ(test.status, 1);
  // The search text ends before the offset, so only the naming of the file is checked: stored path
  // first, original in brackets.
  EXPECT_NE(test.err.find("SETUP.EXE: LONGNA_1\\FILEON_1.TXT (long name/file one.txt): block at "),
            std::string::npos)
      << test.err;
  // A map line that matches nothing is reported with its line number in the map, here 2.
  EXPECT_NE(test.err.find("names.map:2: GONE.TXT names no file of SETUP.EXE"), std::string::npos)
      << test.err;
  Ran list =
      run_program(kSfxpack, {"list", "--name-map", "names.map", "SETUP.EXE"}, scratch.path());
  EXPECT_EQ(list.status, 1);
  // No map line names the folder itself; its original is the file's original path without the last
  // level.
  EXPECT_NE(list.out.find("LONGNA_1\\ = long name\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("LONGNA_1\\FILEON_1.TXT ! = long name/file one.txt"), std::string::npos)
      << list.out;
}

}  // namespace
}  // namespace sfx
