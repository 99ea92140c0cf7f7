// The name map that `create --name-map` writes and `extract --name-map` reads back: one line
// per file, ORIGINAL, a TAB, STORED, a line feed. ORIGINAL is the file's path below the input
// folder with '/' between levels; STORED is its archive path with '\' exactly as stored.
//
// A carriage return right before a line feed (or the end of the map) is part of the line's end: a
// map edited on DOS or Windows ends every line so, and a STORED path that create writes never holds
// a CR, so taking it for a byte of STORED would only make every line name nothing.
//
// The map is read as untrusted input: an ORIGINAL that is absolute or has an empty, "." or ".."
// level is kept with its refusal, and the entry it names fails instead of being written.
#ifndef SELFEXTRACT_PACKER_NAME_MAP_READER_H_
#define SELFEXTRACT_PACKER_NAME_MAP_READER_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/names/extract_names.h"

namespace sfx {

struct MappedName {
  std::string original;  // as the map gives it
  TreePath path;         // every level made when missing
  std::string refusal;   // empty: path is good
};

// A line of the map, for saying which ones name nothing.
struct MapLine {
  int number;  // from 1
  std::string stored;
};

class NameMap {
 public:
  // Reads and checks the map's form; a line without a TAB, or a STORED path given twice, stops
  // with a PackError naming the map and the line.
  static NameMap read(const std::string& path);
  static NameMap parse(const std::string& text, const std::string& shown);

  // The ORIGINAL path of the file stored as stored_path, if the map names it.
  const MappedName* file(const std::string& stored_path) const;

  // The folder that a stored directory_name ("A~1\B~1\") stands for: the levels of the longest
  // stored folder the map's files show, then the remaining levels as composed. Empty when the
  // map knows no folder of it.
  std::optional<TreePath> folder(const std::string& directory_name, const TreePath& composed) const;

  bool empty() const { return files_.empty(); }
  const std::string& shown() const { return shown_; }  // the map's path, for messages
  const std::vector<MapLine>& lines() const { return lines_; }

 private:
  std::string shown_;
  std::vector<MapLine> lines_;
  std::map<std::string, MappedName> files_;
  std::map<std::string, std::vector<std::string>> folders_;  // stored folder -> its levels
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_NAME_MAP_READER_H_
