// Writing the JSON listing: one line per file, so that the document also reads well as text.
#include "packer/cli/list_json.h"

#include "packer/names/json_text.h"

namespace sfx {
namespace {

std::string number(uint64_t value) {
  return std::to_string(value);
}

// A missing text becomes a bare null, while an empty one becomes a quoted empty string, so a
// reader can tell them apart.
std::string optional_string(const std::optional<std::string>& text) {
  return text ? json_string(*text) : "null";
}

std::string string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + json_string(items[i]);
  return out + "]";
}

std::string file_object(const ListedFile& f, bool with_map) {
  std::string out = "{\"stored\": " + json_string(f.stored);
  // Without a map the key is absent; with one it is present, and null where the map names nothing.
  if (with_map) out += ", \"original\": " + optional_string(f.original);
  const BlockHeader* h = f.header ? &*f.header : nullptr;
  // True only when there is a header, so the CRC and chunk fields below can use h on this test
  // alone.
  bool compressed = h && h->method == BlockMethod::kCompressed;
  out += ", \"method\": ";
  out += !h ? "null" : compressed ? "\"method-1\"" : "\"stored\"";
  out += ", \"unpacked_size\": " + (h ? number(h->unpacked_size) : "null");
  // Null without a header, although the block's length is at hand. The offset below comes from the
  // directory and is written either way.
  out += ", \"block_bytes\": " + (h ? number(f.block_bytes) : "null");
  out += ", \"block_offset\": " + number(f.block_offset);
  out += ", \"unpacked_crc\": " + (compressed ? number(h->unpacked_crc) : "null");
  out += ", \"packed_crc\": " + (compressed ? number(h->packed_crc) : "null");
  // A chunk count of 0 is written as 256, other counts as they stand.
  out +=
      ", \"chunks\": " + (compressed ? number(h->chunk_count == 0 ? 256 : h->chunk_count) : "null");
  out += ", \"flags\": " + string_list(f.flags);
  out += ", \"problems\": " + string_list(f.problems) + "}";
  return out;
}

std::string archive_object(const ListedArchive& a) {
  uint64_t unpacked = 0, packed = 0;
  for (const ListedFile& f : a.files) {
    // A file without a header adds no bytes but still counts in the totals: of three files with
    // one unreadable, "files" is 3 and the sums cover two.
    if (!f.header) continue;
    unpacked += f.header->unpacked_size;
    packed += f.block_bytes;
  }
  std::string out = "    {\n";
  out += "      \"file\": " + json_string(a.file) + ",\n";
  out += "      \"stub_bytes\": " + number(a.stub_bytes) + ",\n";
  out += "      \"builtin_name\": " + optional_string(a.builtin_name) + ",\n";
  out += "      \"directory_bytes\": " + number(a.directory_bytes) + ",\n";
  out += "      \"directory_crc\": " + number(a.directory_crc) + ",\n";
  // The std::string is needed because two plain character pointers cannot be joined with +.
  out += std::string("      \"directory_crc_right\": ") +
         (a.directory_crc_right ? "true" : "false") + ",\n";
  out +=
      std::string("      \"flags_from\": ") + (a.decoded ? "\"decoding\"" : "\"headers\"") + ",\n";
  out += "      \"folders\": [";
  // The comma goes before each item but the first, since JSON allows none after the last.
  for (size_t i = 0; i < a.folders.size(); ++i) {
    out +=
        std::string(i ? ",\n" : "\n") + "        {\"stored\": " + json_string(a.folders[i].stored);
    if (a.with_map) out += ", \"original\": " + optional_string(a.folders[i].original);
    out += "}";
  }
  // An empty list closes on its own line as [], a filled one on a new line.
  out += a.folders.empty() ? "],\n" : "\n      ],\n";
  out += "      \"files\": [";
  for (size_t i = 0; i < a.files.size(); ++i)
    out += std::string(i ? ",\n" : "\n") + "        " + file_object(a.files[i], a.with_map);
  out += a.files.empty() ? "],\n" : "\n      ],\n";
  out += "      \"totals\": {\"files\": " + number(a.files.size()) +
         ", \"folders\": " + number(a.folders.size()) +
         ", \"unpacked_bytes\": " + number(unpacked) + ", \"block_bytes\": " + number(packed) +
         "}\n";
  // No line feed here: list_json puts a comma or the closing bracket right after the brace.
  return out + "    }";
}

}  // namespace

std::string list_json(const std::vector<ListedArchive>& archives) {
  std::string out = "{\n  \"format\": \"sfxpack-list-1\",\n  \"archives\": [";
  for (size_t i = 0; i < archives.size(); ++i)
    out += std::string(i ? ",\n" : "\n") + archive_object(archives[i]);
  // With no archives the bracket closes at once, so the result is still valid JSON.
  out += archives.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace sfx
