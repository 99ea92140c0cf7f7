// The folder listings of folder_listings.h: a few hash tables from a name folded to upper case to
// the one name of the folder kept for it.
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
  char* names;  // every name read or noted, NUL-terminated, back to back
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
  } else if (strcmp(listing.names + offset, listing.names + *slot - 1) < 0) {
    *slot = offset + 1;
  }
  return true;
}

FolderListing* cached_listing(const char* folder, size_t folder_length) {
  for (FolderListing& listing : listings) {
    if (listing.folder != nullptr && listing.folder_length == folder_length &&
        memcmp(listing.folder, folder, folder_length) == 0) {
      listing.last_use = ++use_clock;
      return &listing;
    }
  }
  return nullptr;
}

// The least recently used entry, emptied and named for the NUL-terminated folder. Returns nullptr
// when memory runs out.
FolderListing* fresh_listing(const char* folder) {
  FolderListing* listing = &listings[0];
  for (FolderListing& candidate : listings) {
    if (candidate.last_use < listing->last_use) listing = &candidate;
  }
  release(*listing);
  listing->folder = strdup(folder);
  if (listing->folder == nullptr) return nullptr;
  listing->folder_length = strlen(folder);
  listing->last_use = ++use_clock;
  return listing;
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
  FolderListing* listing = fresh_listing(folder);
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
    if (listing != nullptr) release(*listing);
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

void touch_listing(const char* path, size_t folder_length) {
  cached_listing(path, folder_length);
}

void note_listed_name(const char* path, size_t folder_length, size_t name_length) {
  FolderListing* listing = cached_listing(path, folder_length);
  if (listing != nullptr && !add_name(*listing, path + folder_length, name_length)) {
    release(*listing);
  }
}

void note_empty_folder(const char* folder) {
  FolderListing* listing = cached_listing(folder, strlen(folder));
  if (listing != nullptr) release(*listing);  // whatever it held is gone: the folder is new
  fresh_listing(folder);
}

void forget_folder_listings() {
  for (FolderListing& listing : listings) release(listing);
}

uint32_t folder_listing_reads() {
  return listing_reads;
}
