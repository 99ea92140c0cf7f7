// The path mapping of host_paths.h and its cache of folder listings.
//
// A cached listing is a hash table from a name folded to upper case to one name of the folder
// that folds to it. When a folder holds several names that differ only in case, the table keeps
// the one that sorts first byte by byte, so the choice does not depend on the order in which the
// file system lists them; a name that matches exactly is found on the disk before the table is
// asked.
#include "platform/posix/host_paths.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// ---- Folded names ------------------------------------------------------------------------------

// ASCII letters only: the core composes names of ASCII bytes, and the host gives bytes beyond
// 0x7F no case we could rely on.
uint8_t fold_ascii(uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte;
}

bool same_folded(const char* name, const char* component, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == 0 || fold_ascii(name[i]) != fold_ascii(component[i])) return false;
  }
  return name[length] == 0;
}

uint32_t folded_hash(const char* bytes, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; ++i) hash = (hash ^ fold_ascii(bytes[i])) * 16777619u;
  return hash;
}

// ---- Cached listings ---------------------------------------------------------------------------

// Invariant: slot_count is 0 or a power of two at least twice name_count, so every probe meets
// an empty slot.
struct FolderListing {
  char* folder;  // the folder's path as a prefix: "" or ending in '/'; nullptr: a free entry
  char* names;   // every name read or noted, NUL-terminated, back to back
  size_t names_used;
  size_t names_capacity;
  size_t* slots;  // 1 + offset in names of the name kept for a folded key; 0: empty
  size_t slot_count;
  size_t name_count;
  uint64_t last_use;
};

// Extraction works in few folders at a time: the destination, its parent and the folder being
// filled. A handful of listings keeps all of them.
constexpr int kCachedFolders = 8;
FolderListing listings[kCachedFolders];
uint64_t use_clock = 0;
uint32_t listing_reads = 0;

void release(FolderListing& listing) {
  free(listing.folder);
  free(listing.names);
  free(listing.slots);
  listing = FolderListing{};
}

// The slot that holds the folded key of (name, length), or the empty slot where it belongs.
size_t* find_slot(const FolderListing& listing, const char* name, size_t length) {
  size_t mask = listing.slot_count - 1;
  for (size_t at = folded_hash(name, length) & mask;; at = (at + 1) & mask) {
    size_t* slot = &listing.slots[at];
    if (*slot == 0 || same_folded(listing.names + *slot - 1, name, length)) return slot;
  }
}

bool grow_slots(FolderListing& listing) {
  size_t new_count = listing.slot_count == 0 ? 64 : listing.slot_count * 2;
  size_t* new_slots = static_cast<size_t*>(calloc(new_count, sizeof(size_t)));
  if (new_slots == nullptr) return false;
  FolderListing grown = listing;
  grown.slots = new_slots;
  grown.slot_count = new_count;
  for (size_t i = 0; i < listing.slot_count; ++i) {
    if (listing.slots[i] == 0) continue;
    const char* kept = listing.names + listing.slots[i] - 1;
    *find_slot(grown, kept, strlen(kept)) = listing.slots[i];
  }
  free(listing.slots);
  listing.slots = new_slots;
  listing.slot_count = new_count;
  return true;
}

// Adds one name. Returns false when memory runs out; the listing is then incomplete, and the
// caller drops it rather than answer from it.
bool add_name(FolderListing& listing, const char* name, size_t length) {
  if ((listing.name_count + 1) * 2 > listing.slot_count && !grow_slots(listing)) return false;
  if (listing.names_used + length + 1 > listing.names_capacity) {
    size_t capacity = listing.names_capacity * 2 + length + 1 + 4096;
    char* names = static_cast<char*>(realloc(listing.names, capacity));
    if (names == nullptr) return false;
    listing.names = names;
    listing.names_capacity = capacity;
  }
  size_t offset = listing.names_used;
  memcpy(listing.names + offset, name, length);
  listing.names[offset + length] = 0;
  listing.names_used += length + 1;

  size_t* slot = find_slot(listing, name, length);
  if (*slot == 0) {
    *slot = offset + 1;
    ++listing.name_count;
  } else if (strcmp(listing.names + offset, listing.names + *slot - 1) < 0) {
    *slot = offset + 1;
  }
  return true;
}

FolderListing* cached_listing(const char* folder) {
  for (FolderListing& listing : listings) {
    if (listing.folder != nullptr && strcmp(listing.folder, folder) == 0) return &listing;
  }
  return nullptr;
}

// The listing of folder (a prefix as in FolderListing::folder), read now unless cached.
// Returns nullptr when the folder cannot be read.
FolderListing* listing_of(const char* folder) {
  FolderListing* listing = cached_listing(folder);
  if (listing == nullptr) {
    DIR* dir = opendir(folder[0] == 0 ? "." : folder);
    if (dir == nullptr) return nullptr;
    ++listing_reads;
    listing = &listings[0];
    for (FolderListing& candidate : listings) {
      if (candidate.last_use < listing->last_use) listing = &candidate;
    }
    release(*listing);
    listing->folder = strdup(folder);
    bool complete = listing->folder != nullptr;
    while (complete) {
      const dirent* entry = readdir(dir);
      if (entry == nullptr) break;
      const char* name = entry->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      complete = add_name(*listing, name, strlen(name));
    }
    closedir(dir);
    if (!complete) {
      release(*listing);
      return nullptr;
    }
  }
  listing->last_use = ++use_clock;
  return listing;
}

// ---- Resolving a path --------------------------------------------------------------------------

bool exists_as_is(char* path, size_t end) {
  char kept = path[end];
  path[end] = 0;
  struct stat info;
  bool exists = lstat(path, &info) == 0;
  path[end] = kept;
  return exists;
}

// Replaces the component at [start, start + length) of path by the folder's name that differs
// from it only in case. Returns false when there is none.
bool take_name_by_case(char* path, size_t start, size_t length) {
  char kept = path[start];
  path[start] = 0;
  FolderListing* listing = listing_of(path);
  path[start] = kept;
  if (listing == nullptr || listing->slot_count == 0) return false;
  size_t slot = *find_slot(*listing, path + start, length);
  if (slot == 0) return false;
  memcpy(path + start, listing->names + slot - 1, length);
  return true;
}

void resolve_by_case(char* path) {
  size_t start = 0;
  while (path[start] != 0) {
    if (path[start] == '/') {
      ++start;
      continue;
    }
    size_t end = start;
    while (path[end] != 0 && path[end] != '/') ++end;
    // Once a component exists in no case, nothing below it can exist: the rest stays composed.
    if (!exists_as_is(path, end) && !take_name_by_case(path, start, end - start)) return;
    start = end;
  }
}

bool is_letter(uint8_t byte) {
  return fold_ascii(byte) >= 'A' && fold_ascii(byte) <= 'Z';
}

}  // namespace

bool map_dos_path(const uint8_t* dos_path, char* host_path, size_t capacity) {
  const uint8_t* source = dos_path;
  if (is_letter(source[0]) && source[1] == ':') source += 2;
  size_t length = 0;
  for (; *source != 0; ++source) {
    if (length + 1 >= capacity) return false;
    host_path[length++] = *source == '\\' ? '/' : static_cast<char>(*source);
  }
  if (capacity == 0) return false;
  host_path[length] = 0;
  resolve_by_case(host_path);
  return true;
}

void note_created_name(const char* host_path) {
  const char* slash = strrchr(host_path, '/');
  size_t name_start = slash == nullptr ? 0 : slash - host_path + 1;
  if (host_path[name_start] == 0) return;
  char folder[kHostPathBytes];
  if (name_start >= sizeof folder) return;
  memcpy(folder, host_path, name_start);
  folder[name_start] = 0;
  FolderListing* listing = cached_listing(folder);
  if (listing == nullptr) return;
  const char* name = host_path + name_start;
  if (!add_name(*listing, name, strlen(name))) release(*listing);
}

void forget_folder_listings() {
  for (FolderListing& listing : listings) release(listing);
}

uint32_t folder_listing_reads() {
  return listing_reads;
}
