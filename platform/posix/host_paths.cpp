// The path mapping of host_paths.h: separators and drive prefixes, then each component resolved
// by case below the folder remembered from the paths before.
#include "platform/posix/host_paths.h"

#include <string.h>
#include <sys/stat.h>

#include "platform/posix/beneath_destination.h"
#include "platform/posix/destination_prefix.h"
#include "platform/posix/folder_listings.h"

namespace {

// ---- The remembered folder ---------------------------------------------------------------------

// The part of the latest mapped path whose every component existed: composed[0, length) as the
// core composed it (separators mapped), resolved[0, length) as it resolved, the same length since
// resolving changes only case. length is 0 or the end of a component. Any prefix of it that ends
// at a component's end resolves the same way, so it serves every path in those folders.
struct KnownFolder {
  char composed[kHostPathBytes];
  char resolved[kHostPathBytes];
  size_t length;
};
KnownFolder known;

bool is_component_end(const char* path, size_t at) {
  return path[at] == 0 || path[at] == '/';
}

// The length of the longest prefix that path (composed) shares with the known folder's composed
// bytes and that ends at a component's end in both.
size_t known_prefix(const char* path) {
  size_t shared = 0;
  for (size_t at = 0;; ++at) {
    bool known_end = at == known.length || known.composed[at] == '/';
    if (known_end && is_component_end(path, at)) shared = at;
    if (at == known.length || path[at] != known.composed[at]) return shared;
  }
}

// Adds the last name of path[0, length) to the cached listing of its folder. Returns where the
// folder ends: 0, or the position of the slash before the name.
size_t note_name(const char* path, size_t length) {
  size_t name_start = length;
  while (name_start > 0 && path[name_start - 1] != '/') --name_start;
  if (name_start < length) note_listed_name(path, name_start, length - name_start);
  return name_start == 0 ? 0 : name_start - 1;
}

// ---- Resolving one component -------------------------------------------------------------------

bool exists_as_is(char* path, size_t end) {
  char kept = path[end];
  path[end] = 0;
  struct stat info;
  bool exists = lstat(path, &info) == 0;
  path[end] = kept;
  return exists;
}

// "." and ".." are in no listing; only the disk knows whether they lead anywhere.
bool is_dot_name(const char* name, size_t length) {
  return name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
}

// Resolves the component at [start, end) of path, whose folder is path[0, start). Returns true,
// with the component replaced by the name found, when it exists in some case. A level of the
// destination comes with typed, the path's bytes as the user typed them (else nullptr): those
// bytes are taken first when they exist as they stand. The composed bytes are at hand in the
// known folder's.
bool resolve_component(char* path, size_t start, size_t end, const char* typed) {
  size_t length = end - start;
  char* name = path + start;
  if (typed != nullptr && memcmp(name, typed + start, length) != 0) {
    memcpy(name, typed + start, length);
    if (exists_as_is(path, end)) return true;
    memcpy(name, known.composed + start, length);
  }
  if (is_dot_name(name, length)) return exists_as_is(path, end);
  CaseMatch match = cached_match(path, start, length);
  if (!match.listed) {
    if (exists_as_is(path, end)) return true;
    match = listed_match(path, start, length);
  } else if (match.name != nullptr && memcmp(match.name, name, length) != 0 &&
             exists_as_is(path, end)) {
    return true;  // the listing kept another case; the exact name still comes first
  }
  if (match.name == nullptr) return false;
  memcpy(name, match.name, length);
  return true;
}

bool is_letter(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

size_t dos_drive_length(const uint8_t* dos_path) {
  return is_letter(dos_path[0]) && dos_path[1] == ':' ? 2 : 0;
}

MappedPath map_dos_path(const uint8_t* dos_path, char* host_path, size_t capacity) {
  size_t drive = dos_drive_length(dos_path);
  const uint8_t* source = dos_path + drive;
  size_t length = 0;
  for (; *source != 0; ++source) {
    if (length + 1 >= capacity) return kPathTooLong;
    host_path[length++] = *source == '\\' ? '/' : static_cast<char>(*source);
  }
  if (capacity == 0) return kPathTooLong;
  host_path[length] = 0;
  // The destination's own levels, as typed, at the positions they take in host_path. Which
  // levels those are depends only on the path's own leading bytes, so the known folder below
  // stays true for every path that shares them.
  PathSplit split = split_at_destination(dos_path);
  size_t typed_end = split.typed_end > drive ? split.typed_end - drive : 0;
  const char* typed = reinterpret_cast<const char*>(split.typed) + drive;

  size_t start = known_prefix(host_path);
  memcpy(host_path, known.resolved, start);
  // A path wholly inside the known folder (one of its levels made again) leaves it as it is.
  if (start == length) return kPathExists;
  // The known folder's composed bytes agree with host_path up to start. Beyond it they take
  // host_path's composed bytes now, so that whatever is found can be remembered below.
  memcpy(known.composed + start, host_path + start, length - start);
  size_t existing = start;
  MappedPath mapped = kPathExists;
  while (host_path[start] != 0) {
    if (host_path[start] == '/') {
      ++start;
      continue;
    }
    size_t end = start;
    while (!is_component_end(host_path, end)) ++end;
    // Once a component exists in no case, nothing below it can exist: the rest stays composed.
    if (!resolve_component(host_path, start, end, end <= typed_end ? typed : nullptr)) {
      mapped = kPathNew;
      break;
    }
    existing = end;
    start = end;
  }
  memcpy(known.resolved, host_path, existing);
  known.length = existing;
  return mapped;
}

void note_created_name(const char* host_path) {
  note_name(host_path, strlen(host_path));
}

void note_made_folder(const char* host_path) {
  size_t length = strlen(host_path);
  while (length > 0 && host_path[length - 1] == '/') --length;  // "A/" made the folder A
  if (length == 0 || length + 2 > kHostPathBytes) return;
  size_t parent_end = note_name(host_path, length);
  char folder[kHostPathBytes];
  memcpy(folder, host_path, length);
  folder[length] = '/';
  folder[length + 1] = 0;
  note_empty_folder(folder);
  // The new name was kept as composed (it existed in no case), so the known folder grows by it
  // when it holds the parent.
  bool holds_parent = parent_end <= known.length &&
                      (parent_end == known.length || known.resolved[parent_end] == '/') &&
                      memcmp(known.resolved, host_path, parent_end) == 0;
  if (!holds_parent) return;
  memcpy(known.composed + parent_end, host_path + parent_end, length - parent_end);
  memcpy(known.resolved + parent_end, host_path + parent_end, length - parent_end);
  known.length = length;
}

void forget_path_caches() {
  forget_folder_listings();
  forget_destination_handle();
  known.length = 0;
}
