// The folder listings of folder_listings.h: a table of folders, each with a hash table from a name
// folded to upper case to the one name of the folder kept for it.
#include "platform/posix/folder_listings.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include "platform/posix/host_paths.h"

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

// Among names that differ only in case: 0 for the one in upper case, which is how the stub
// composes every name, 1 for the one in lower case, the usual case of names made on the host,
// 2 for any mix.
int case_rank(const char* name) {
  bool has_upper = false, has_lower = false;
  for (; *name != 0; ++name) {
    has_upper = has_upper || (*name >= 'A' && *name <= 'Z');
    has_lower = has_lower || (*name >= 'a' && *name <= 'z');
  }
  return !has_lower ? 0 : !has_upper ? 1 : 2;
}

// Whether candidate is kept before kept, two names that differ only in case: upper case, then
// lower case, then the first byte by byte, so the choice depends neither on the order in which
// the file system lists them nor on anything but the names.
bool comes_first(const char* candidate, const char* kept) {
  int candidate_rank = case_rank(candidate), kept_rank = case_rank(kept);
  if (candidate_rank != kept_rank) return candidate_rank < kept_rank;
  return strcmp(candidate, kept) < 0;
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
  char* folder;  // the folder as a prefix: "" or ending in '/'; nullptr: a free entry
  size_t folder_length;
  bool listed;  // names holds the folder's listing; false: it was dropped or never read
  char* names;  // every name read or noted, NUL-terminated, back to back
  size_t names_used;
  size_t names_capacity;
  size_t* slots;  // 1 + offset in names of the name kept for a folded key; 0: empty
  size_t slot_count;
  size_t name_count;
};

// Every folder the run has looked into keeps its listing until the caches are forgotten. An
// archive's entries may take turns across any number of folders; with only the latest few kept,
// each turn would read a folder again, and a big folder that is read again for every name costs
// the square of its size. The memory is that of the names the run had to read anyway.
// The entries form an open-addressed table by folder (exact bytes); entries are never removed,
// only emptied, so a probe ends at a free entry. folder_count * 2 <= folder_slots.
FolderListing* folders = nullptr;
size_t folder_slots = 0;
size_t folder_count = 0;
uint32_t listing_reads = 0;

uint32_t folder_hash(const char* folder, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(folder[i])) * 16777619u;
  return hash;
}

void drop_names(FolderListing& listing) {
  free(listing.names);
  free(listing.slots);
  listing.names = nullptr;
  listing.slots = nullptr;
  listing.names_used = listing.names_capacity = listing.slot_count = listing.name_count = 0;
  listing.listed = false;
}

// The entry of the folder, or the free entry where it belongs. Requires folder_slots != 0.
FolderListing* find_folder(FolderListing* table, size_t slots, const char* folder, size_t length) {
  size_t mask = slots - 1;
  for (size_t at = folder_hash(folder, length) & mask;; at = (at + 1) & mask) {
    FolderListing* entry = &table[at];
    if (entry->folder == nullptr ||
        (entry->folder_length == length && memcmp(entry->folder, folder, length) == 0)) {
      return entry;
    }
  }
}

bool grow_folders() {
  size_t new_slots = folder_slots == 0 ? 16 : folder_slots * 2;
  FolderListing* table = static_cast<FolderListing*>(calloc(new_slots, sizeof(FolderListing)));
  if (table == nullptr) return false;
  for (size_t i = 0; i < folder_slots; ++i) {
    const FolderListing& entry = folders[i];
    if (entry.folder != nullptr) {
      *find_folder(table, new_slots, entry.folder, entry.folder_length) = entry;
    }
  }
  free(folders);
  folders = table;
  folder_slots = new_slots;
  return true;
}

// The slot that holds the folded key of (name, length), or the empty slot where it belongs.
// Requires slot_count != 0.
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
  } else if (comes_first(listing.names + offset, listing.names + *slot - 1)) {
    *slot = offset + 1;
  }
  return true;
}

// The entry of path[0, folder_length) when its listing is at hand.
FolderListing* cached_listing(const char* path, size_t folder_length) {
  if (folder_slots == 0) return nullptr;
  FolderListing* entry = find_folder(folders, folder_slots, path, folder_length);
  return entry->folder != nullptr && entry->listed ? entry : nullptr;
}

// The entry of path[0, folder_length), made when the folder has none, emptied and marked
// listed. Returns nullptr when memory runs out.
FolderListing* fresh_listing(const char* path, size_t folder_length) {
  if ((folder_count + 1) * 2 > folder_slots && !grow_folders()) return nullptr;
  FolderListing* entry = find_folder(folders, folder_slots, path, folder_length);
  if (entry->folder == nullptr) {
    char* folder = static_cast<char*>(malloc(folder_length + 1));
    if (folder == nullptr) return nullptr;
    memcpy(folder, path, folder_length);
    folder[folder_length] = 0;
    entry->folder = folder;
    entry->folder_length = folder_length;
    ++folder_count;
  }
  drop_names(*entry);
  entry->listed = true;
  return entry;
}
// Reads the listing of the folder path[0, folder_length) into the cache. Returns nullptr when the
// folder cannot be read.
FolderListing* read_listing(const char* path, size_t folder_length) {
  char folder[kHostPathBytes];
  if (folder_length >= sizeof folder) return nullptr;
  memcpy(folder, path, folder_length);
  folder[folder_length] = 0;
  DIR* dir = opendir(folder_length == 0 ? "." : folder);
  if (dir == nullptr) return nullptr;
  ++listing_reads;
  FolderListing* listing = fresh_listing(path, folder_length);
  bool complete = listing != nullptr;
  while (complete) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    complete = add_name(*listing, name, strlen(name));
  }
  closedir(dir);
  if (!complete) {
    if (listing != nullptr) drop_names(*listing);
    return nullptr;
  }
  return listing;
}

CaseMatch match_in(const FolderListing* listing, const char* name, size_t length) {
  if (listing == nullptr) return CaseMatch{false, nullptr};
  if (listing->slot_count == 0) return CaseMatch{true, nullptr};
  size_t slot = *find_slot(*listing, name, length);
  return CaseMatch{true, slot == 0 ? nullptr : listing->names + slot - 1};
}

}  // namespace

CaseMatch cached_match(const char* path, size_t folder_length, size_t name_length) {
  return match_in(cached_listing(path, folder_length), path + folder_length, name_length);
}

CaseMatch listed_match(const char* path, size_t folder_length, size_t name_length) {
  FolderListing* listing = cached_listing(path, folder_length);
  if (listing == nullptr) listing = read_listing(path, folder_length);
  return match_in(listing, path + folder_length, name_length);
}

void note_listed_name(const char* path, size_t folder_length, size_t name_length) {
  FolderListing* listing = cached_listing(path, folder_length);
  if (listing != nullptr && !add_name(*listing, path + folder_length, name_length)) {
    drop_names(*listing);
  }
}

void note_empty_folder(const char* folder) {
  fresh_listing(folder, strlen(folder));  // whatever it held is gone: the folder is new
}

void forget_folder_listings() {
  for (size_t i = 0; i < folder_slots; ++i) {
    drop_names(folders[i]);
    free(folders[i].folder);
  }
  free(folders);
  folders = nullptr;
  folder_slots = folder_count = 0;
}

uint32_t folder_listing_reads() {
  return listing_reads;
}
