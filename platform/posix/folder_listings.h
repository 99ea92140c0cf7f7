// A cache of folder listings: which names a folder holds, looked up regardless of ASCII case.
//
// A folder is named as a prefix of host paths: "" for the current folder, otherwise a path that
// ends in '/'. Its listing is read from the disk once and then kept current by the platform,
// which notes every name it creates. Every folder read stays cached until the cache is
// forgotten, however many there are, so no order of lookups reads a folder twice. Changes that
// other processes make while a listing is cached are not seen.
#ifndef SELFEXTRACT_PLATFORM_POSIX_FOLDER_LISTINGS_H_
#define SELFEXTRACT_PLATFORM_POSIX_FOLDER_LISTINGS_H_

#include <stddef.h>
#include <stdint.h>

// What a listing says about a name. When several names of the folder differ only in case, the
// listing keeps one of them by a rule a person can predict: the one in upper case, else the one
// in lower case, else the first byte by byte. The answer thus depends neither on the order in
// which the file system lists them nor on when they were made; the others can be found only by
// looking on the disk.
struct CaseMatch {
  bool listed;       // the folder's listing was at hand; false: nothing is known
  const char* name;  // the kept name that folds like the one asked for, of the same length;
                     // nullptr when the folder holds no such name. Valid until the cache changes.
};

// Each lookup names a folder and a name in it as parts of one host path: the folder is
// path[0, folder_length) and the name the name_length bytes that follow it.

// Looks the name up in the cached listing of the folder, without touching the disk: listed is
// false when that listing is not cached.
CaseMatch cached_match(const char* path, size_t folder_length, size_t name_length);

// The same, reading the folder's listing first when it is not cached. listed is false when the
// folder cannot be read (it does not exist, is no folder, or memory ran out).
CaseMatch listed_match(const char* path, size_t folder_length, size_t name_length);

// Adds the name, which now exists in the folder, to the folder's cached listing. Does nothing
// when that listing is not cached.
void note_listed_name(const char* path, size_t folder_length, size_t name_length);

// Caches an empty listing for folder (a prefix, NUL-terminated), which the platform has just
// made, so that no name resolved in it needs a read of the disk.
void note_empty_folder(const char* folder);

// Drops every cached listing; the next lookup reads the folder again.
void forget_folder_listings();

// The number of folder listings read from the disk since the process started. Lets tests see
// that a folder is read once however many names are resolved in it.
uint32_t folder_listing_reads();

#endif  // SELFEXTRACT_PLATFORM_POSIX_FOLDER_LISTINGS_H_
