// Files and trees as the DOS comparison tests see them: a file's bytes, everything a run left
// below a directory, and what differs between the host stub's tree and the DOS stub's.
#ifndef SELFEXTRACT_TESTS_DOS_FILE_TREE_H_
#define SELFEXTRACT_TESTS_DOS_FILE_TREE_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Every file and directory below a root: relative path ('/' separated, directories ending in
// '/') to contents ("" for a directory).
using Tree = std::map<std::string, std::string>;

// The whole file; empty when it cannot be read.
Bytes read_bytes(const std::filesystem::path& path);

// Replaces the file's contents, making the directories above it where they are missing.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

// The tree below root; empty when root does not exist.
Tree snapshot(const std::filesystem::path& root);

// The same tree with every path in upper case, as DOS keeps names; the host keeps them as the
// archive gives them.
Tree upper_case(const Tree& tree);

// One line for every path only one side made and for every file whose contents differ, where a
// difference is shown by its first byte and the sizes, not by its bytes (the files can be big).
// The other side is the DOS stub, wherever it ran.
std::string describe_difference(const Tree& host, const Tree& dos);

#endif  // SELFEXTRACT_TESTS_DOS_FILE_TREE_H_
