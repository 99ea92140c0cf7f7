// The archives of the comparisons, built from the packer's encoder and archive writer.
#include "tests/dos/stub_archives.h"

#include <algorithm>
#include <map>

#include "packer/method1/block_encoder.h"

// A few bytes change in each repeat, so the matches are many and reach back a whole stretch.
Bytes repeated_stretches(size_t stretch, size_t count) {
  const Bytes base = binary_bytes(stretch, 99);
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) {
    Bytes copy = base;
    // Starting at k = i moves the changed places one byte on with each repeat. In a 20,000-byte
    // stretch, repeat 0 changes bytes 0, 4093, 8186, 12279 and 16372 by XOR with 1; repeat 1
    // changes bytes 1, 4094 and so on by XOR with 2.
    for (size_t k = i; k < copy.size(); k += 4093) copy[k] ^= static_cast<uint8_t>(i + 1);
    bytes.insert(bytes.end(), copy.begin(), copy.end());
  }
  return bytes;
}

ArchiveSpec tree_archive() {
  return {
      "TREE",
      {{"",
        {packed_entry("README", text_bytes(300, 1), 0),
         packed_entry("MAIN.TXT", text_bytes(20000, 2)),
         packed_entry("DATA.BIN", binary_bytes(5000, 3))}},
       {"SUB\\",
        {packed_entry("A.TXT", text_bytes(3000, 4)), packed_entry("B.DAT", text_bytes(100, 5))}},
       {"SUB\\DEEP\\", {packed_entry("MAN.TXT", text_bytes(40000, 6))}},
       {"OTHER\\", {packed_entry("X.DAT", {}), packed_entry("Y.TXT", text_bytes(700, 7))}}},
      nullptr};
}

ArchiveSpec multi_chunk_archive() {
  Bytes runs_of_bytes(150000);
  for (size_t i = 0; i < runs_of_bytes.size(); ++i) {
    // Gives 16 runs of 9,000 bytes, valued 0 to 15, then 6,000 bytes of 16.
    runs_of_bytes[i] = static_cast<uint8_t>(i / 9000);
  }
  return {
      "MULTI",
      {{"",
        {packed_entry("STRETCH.BIN", repeated_stretches(20000, 15)),
         packed_entry("TEXT.TXT", text_bytes(300000, 21)), packed_entry("RUNS.BIN", runs_of_bytes),
         packed_entry("STORED.BIN", binary_bytes(200000, 22), 0)}}},
      nullptr};
}

namespace {

// The result is dereferenced untested, so contents must be something the encoder gives a block
// for; the callers pass generated word text.
Bytes compressed(const Bytes& contents) {
  return *sfx::encode_compressed_block(contents, 6);
}

}  // namespace

ArchiveSpec damaged_archive() {
  Bytes bad_signature = compressed(text_bytes(2000, 11));
  bad_signature[1] = 'X';
  Bytes bad_method = sfx::encode_block(text_bytes(500, 12), 0);
  bad_method[3] = 2;
  Bytes packed_damage = compressed(text_bytes(9000, 13));
  // The stream starts at byte 18, so this flips one bit in its middle and leaves the block's
  // header fields as they were.
  packed_damage[18 + (packed_damage.size() - 18) / 2] ^= 0x10;  // a stream byte
  Bytes unpacked_damage = compressed(text_bytes(9000, 14));
  unpacked_damage[12] ^= 0x01;  // expected_unpacked_crc
  Bytes overlong = compressed(text_bytes(30000, 15));
  // The packed size is big-endian in bytes 8 to 11. TRUNC.TXT has to stay the last entry: with
  // enough blocks behind it, the longer read would not reach the end of the file.
  const uint32_t packed_size = be32_at(overlong, 8) + 5000;  // runs past the end of the file
  for (int i = 0; i < 4; ++i) overlong[8 + i] = static_cast<uint8_t>(packed_size >> (24 - 8 * i));
  return {"DAMAGED",
          {{"",
            {packed_entry("GOOD1.TXT", text_bytes(4000, 10)),
             {"BADSIG.TXT", bad_signature},
             {"METHOD.TXT", bad_method},
             {"PCRC.TXT", packed_damage},
             packed_entry("GOOD2.TXT", text_bytes(4000, 16), 0),
             {"UCRC.TXT", unpacked_damage},
             {"TRUNC.TXT", overlong}}}},
          nullptr};
}

ArchiveSpec many_archive(const std::string& name, size_t count) {
  sfx::ArchiveRecord root{"", {}};
  for (size_t i = 0; i < count; ++i) {
    // Overwriting the leading 1 keeps the zeros: entry 7 goes from 1007.TXT to F007.TXT. Names are
    // distinct for up to 1,000 entries; entry 1000 would be F000.TXT again. This name hides the
    // parameter, which the return uses for the archive.
    std::string name = std::to_string(1000 + i) + ".TXT";
    name[0] = 'F';
    root.entries.push_back(packed_entry(name, text_bytes(i % 7, static_cast<uint32_t>(i)), 0));
  }
  return {name, {root}, nullptr};
}

ArchiveSpec big_directory_archive() {
  sfx::ArchiveRecord root{"", {}};
  const Bytes empty_block = sfx::encode_block({}, 0);
  // Each entry takes 14 header bytes: a 9-character name, its NUL and a 4-byte block offset. The
  // 4,678 here and the two LAST entries make 65,520; the 8 bytes before the first record, its
  // 2-byte link, the NUL of its empty directory name and the NUL that ends its entries make
  // 65,532. One more entry would overflow the 16-bit header length.
  for (size_t i = 0; i < 4678; ++i) {
    std::string name = std::to_string(10000 + i) + ".TXT";
    name[0] = 'F';
    root.entries.push_back({name, empty_block});
  }
  root.entries.push_back(packed_entry("LAST1.TXT", text_bytes(50, 41), 0));
  root.entries.push_back(packed_entry("LAST2.TXT", text_bytes(5000, 42)));
  return {"BIGDIR", {root}, nullptr};
}

ArchiveSpec hostile_names_archive() {
  const auto entry = [](const std::string& name) {
    // The seed is the length of the name, so GOOD1.TXT, GOOD2.TXT and \ROOT.TXT, nine characters
    // each, hold the same 50 bytes.
    return packed_entry(name, text_bytes(50, static_cast<uint32_t>(name.size())), 0);
  };
  return {"HOSTILE",
          {{"", {entry("GOOD1.TXT"), entry(".."), entry("C:X.TXT"), entry("\\ROOT.TXT")}},
           {"..\\", {entry("UP.TXT")}},
           {"SUB\\..\\..\\", {entry("UP2.TXT")}},
           {"\\ABS\\", {entry("ABS.TXT")}},
           {"SUB\\", {entry("GOOD2.TXT"), entry("..\\ESC.TXT")}}},
          nullptr};
}

std::vector<ArchiveSpec> damaged_copies(uint32_t first_seed, uint32_t count, bool in_blocks) {
  std::vector<ArchiveSpec> archives;
  for (uint32_t seed = first_seed; seed < first_seed + count; ++seed) {
    ArchiveSpec archive = seed % 4 == 0 ? damaged_archive() : tree_archive();
    archive.name = std::string("D").append(std::to_string(1000 + seed));
    // Captures by value, because the function is called after the loop has moved on. It runs once
    // per file and restarts from seed each time; offsets count from the archive's start, so stubs
    // of different lengths don't shift the changes.
    archive.finish = [seed, in_blocks](Bytes& file) {
      const size_t archive_start = be32_at(file, file.size() - 4);
      const size_t header_length = be16_at(file, archive_start + 4);
      const size_t from = in_blocks ? archive_start + header_length : archive_start;
      // The last 4 bytes give the archive's start and stay out of both ranges.
      const size_t span = in_blocks ? file.size() - 4 - from : header_length;
      uint32_t state = seed * 2654435761u;
      // Makes one to five changes: seed 7 makes three, as 7 % 5 is 2. The XOR value lies between 1
      // and 255, so no single change leaves its byte as it was.
      for (uint32_t i = 0; i <= seed % 5; ++i) {
        state = state * 1103515245u + 12345u;
        file[from + (state >> 8) % span] ^= static_cast<uint8_t>(1 + (state >> 24) % 255);
      }
    };
    archives.push_back(std::move(archive));
  }
  return archives;
}

namespace {

// Where each entry's block_offset lies in the file, by its path (directory_name + name).
std::map<std::string, size_t> block_offset_fields(const Bytes& file) {
  const size_t header = be32_at(file, file.size() - 4);
  const size_t end = header + be16_at(file, header + 4);
  std::map<std::string, size_t> fields;
  // A record is a 2-byte link, the directory name with its NUL, then entries until an empty name.
  // In SHARED the first record is at header + 8, A.TXT at header + 11 and its offset field at
  // header + 17. Links count from the header, and the last one must reach the header's length to
  // end the loop.
  for (size_t record = header + 8; record < end;) {
    size_t at = record + 2;
    const std::string directory(reinterpret_cast<const char*>(&file[at]));
    at += directory.size() + 1;
    while (file[at] != 0) {
      const std::string name(reinterpret_cast<const char*>(&file[at]));
      at += name.size() + 1;
      fields[directory + name] = at;
      at += 4;
    }
    record = header + be16_at(file, record);
  }
  return fields;
}

}  // namespace

Bytes shared_text() {
  return text_bytes(100000, 51);
}

Bytes shared_binary() {
  return binary_bytes(3000, 52);
}

ArchiveSpec shared_blocks_archive() {
  const Bytes placeholder;  // the sharers' own blocks, which nothing names once they share
  return {"SHARED",
          {{"",
            {packed_entry("A.TXT", shared_text()), packed_entry("COPY.TXT", placeholder, 0),
             packed_entry("S.BIN", shared_binary(), 0)}},
           {"SUB\\",
            {packed_entry("B.TXT", placeholder, 0), packed_entry("T.BIN", placeholder, 0),
             packed_entry("OWN.DAT", text_bytes(700, 53))}},
           {"SUB\\DEEP\\", {packed_entry("C.TXT", placeholder, 0)}}},
          [](Bytes& file) {
            // The fields are looked up in each file anew, since their places depend on the length
            // of the stub in front.
            const std::map<std::string, size_t> fields = block_offset_fields(file);
            const std::pair<const char*, const char*> sharers[] = {{"COPY.TXT", "A.TXT"},
                                                                   {"SUB\\B.TXT", "A.TXT"},
                                                                   {"SUB\\DEEP\\C.TXT", "A.TXT"},
                                                                   {"SUB\\T.BIN", "S.BIN"}};
            // Copying the owner's 4 offset bytes makes the sharer name the same block. A path
            // missing from the directory makes at() throw.
            for (const auto& [sharer, owner] : sharers)
              std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(fields.at(owner)), 4,
                          file.begin() + static_cast<std::ptrdiff_t>(fields.at(sharer)));
          }};
}
