// Reading the name map back for extract, and looking names up in it.
#include "packer/names/name_map_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "packer/pack_error.h"

namespace sfx {
namespace {

// Splits ORIGINAL at '/' and refuses what could leave the destination or name no file.
MappedName map_original(const std::string& original) {
  MappedName mapped;
  mapped.original = original;
  if (original.empty()) {
    mapped.refusal = "the map gives an empty path";
    return mapped;
  }
  if (original.find('\0') != std::string::npos) {
    mapped.refusal = "the map gives a path with a NUL byte";
    return mapped;
  }
  if (original[0] == '/') {
    mapped.refusal = "the map gives an absolute path";
    return mapped;
  }
  size_t start = 0;
  for (;;) {
    size_t end = original.find('/', start);
    std::string level = original.substr(start, end == std::string::npos ? end : end - start);
    if (level.empty() || level == "." || level == "..") {
      mapped.refusal = "the map gives a path with a level '" + level + "'";
      return mapped;
    }
    if (end == std::string::npos) {
      mapped.path.file = level;
      break;
    }
    mapped.path.levels.push_back(level);
    start = end + 1;
  }
  mapped.path.made_levels = mapped.path.levels.size();
  mapped.path.exact_levels = mapped.path.levels.size();
  mapped.path.exact_file = true;
  return mapped;
}

}  // namespace

NameMap NameMap::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError(path + ": cannot be opened: " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw PackError(path + ": cannot be read: " + std::strerror(errno));
  return parse(text, path);
}

NameMap NameMap::parse(const std::string& text, const std::string& shown) {
  NameMap map;
  map.shown_ = shown;
  size_t line_start = 0;
  for (int line = 1; line_start < text.size(); ++line) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    std::string entry = text.substr(line_start, line_end - line_start);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();  // a CR LF line end
    line_start = line_end + 1;
    // STORED never holds a TAB, so the last one ends ORIGINAL, which may hold TABs.
    size_t tab = entry.rfind('\t');
    if (tab == std::string::npos)
      throw PackError(shown + ":" + std::to_string(line) +
                      ": no TAB between the original and the stored path");
    std::string stored = entry.substr(tab + 1);
    if (stored.empty())
      throw PackError(shown + ":" + std::to_string(line) + ": the stored path is empty");
    MappedName mapped = map_original(entry.substr(0, tab));
    if (!map.files_.emplace(stored, mapped).second)
      throw PackError(shown + ":" + std::to_string(line) + ": the stored path is given twice");
    map.lines_.push_back({line, stored});
    if (!mapped.refusal.empty()) continue;
    // The levels of STORED and ORIGINAL match one to one; each stored folder learns its levels.
    size_t stored_levels = 0;
    for (char c : stored) stored_levels += c == '\\';
    if (stored_levels != mapped.path.levels.size()) continue;
    size_t slash = 0;
    for (size_t level = 0; level < stored_levels; ++level) {
      slash = stored.find('\\', slash) + 1;
      std::vector<std::string> levels(mapped.path.levels.begin(),
                                      mapped.path.levels.begin() + static_cast<long>(level) + 1);
      map.folders_.emplace(stored.substr(0, slash), std::move(levels));
    }
  }
  return map;
}

const MappedName* NameMap::file(const std::string& stored_path) const {
  auto found = files_.find(stored_path);
  return found == files_.end() ? nullptr : &found->second;
}

std::optional<TreePath> NameMap::folder(const std::string& directory_name,
                                        const TreePath& composed) const {
  // The stored folder's levels and the composed ones match one to one while the name keeps the
  // stub's rules; a name that folds short is left as composed.
  size_t stored_levels = 0;
  for (char c : directory_name) stored_levels += c == '\\';
  if (stored_levels != composed.levels.size()) return std::nullopt;
  std::vector<size_t> ends;  // behind each '\', the longest prefix last
  for (size_t i = 0; i < directory_name.size(); ++i)
    if (directory_name[i] == '\\') ends.push_back(i + 1);
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    auto found = folders_.find(directory_name.substr(0, *end));
    if (found == folders_.end()) continue;
    TreePath path = composed;
    std::copy(found->second.begin(), found->second.end(), path.levels.begin());
    path.exact_levels = found->second.size();
    return path;
  }
  return std::nullopt;
}

}  // namespace sfx
