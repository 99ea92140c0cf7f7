// Counting and naming what the archive cannot hold.
#include "packer/cli/drop_report.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>

#include "packer/cli/blocker_report.h"
#include "packer/cli/number_text.h"

namespace sfx {
namespace fs = std::filesystem;
namespace {

std::string octal_mode(uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%03o", mode & 07777);
  return text;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

std::string listed(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

struct Item {
  bool is_private;
  std::string line;
};

}  // namespace

std::string DropReport::summary(bool verbose) const {
  std::vector<std::string> parts;
  std::vector<std::string> privates;
  if (private_files) privates.push_back(counted(private_files, "private file", "private files"));
  if (private_folders)
    privates.push_back(counted(private_folders, "private folder", "private folders"));
  if (!privates.empty())
    parts.push_back(joined(privates) + (private_files + private_folders == 1 ? " comes" : " come") +
                    " out readable by others");
  if (executable_files)
    parts.push_back(counted(executable_files, "file loses its", "files lose their") + " exec bits");
  std::vector<std::string> links;
  if (symbolic_links) links.push_back(counted(symbolic_links, "symbolic link", "symbolic links"));
  if (hard_links) links.push_back(counted(hard_links, "hard link", "hard links"));
  if (!links.empty())
    parts.push_back(joined(links) + (symbolic_links + hard_links == 1 ? " is packed as a copy"
                                                                      : " are packed as copies"));
  parts.push_back((files == 1 ? std::string("the file loses its")
                              : "all " + with_commas(files) + " files lose their") +
                  " times");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return "dropped, as the format keeps no modes, times or links: " + text +
         (lines.empty() || verbose ? "" : "; -v names them");
}

DropReport drop_report(const InputTree& tree) {
  DropReport report;
  std::map<fs::path, fs::path> link_targets;
  for (const FollowedLink& link : tree.followed_links) link_targets[link.met_path] = link.target;
  report.symbolic_links = tree.followed_links.size();
  // The first name met of each file, for the names that are hard links of it.
  std::map<std::pair<uint64_t, uint64_t>, fs::path> first_names;
  std::vector<Item> items;
  for (const InputFolder& folder : tree.folders) {
    if (!folder.directory_name.empty()) {
      std::vector<std::string> lost;
      bool is_private = (folder.mode & S_IROTH) == 0 || (folder.mode & S_IXOTH) == 0;
      if (is_private) {
        ++report.private_folders;
        lost.push_back("folder of mode " + octal_mode(folder.mode) +
                       ", private: comes out readable by others");
      }
      auto link = link_targets.find(folder.met_path);
      if (link != link_targets.end())
        lost.push_back("symbolic link to " + link->second.string() + ": packed as a copy");
      if (!lost.empty())
        items.push_back({is_private, folder.met_path.string() + ": " + listed(lost)});
    }
    for (const InputFile& file : folder.files) {
      ++report.files;
      std::vector<std::string> lost;
      uint32_t mode = file.identity.mode;
      bool is_private = (mode & S_IROTH) == 0;
      bool executable = (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
      if (is_private) {
        ++report.private_files;
        lost.push_back("mode " + octal_mode(mode) + ", private: comes out readable by others" +
                       (executable ? " and without its exec bits" : ""));
      } else if (executable) {
        lost.push_back("mode " + octal_mode(mode) + ": comes out without its exec bits");
      }
      report.executable_files += executable;
      auto link = link_targets.find(file.met_path);
      if (link != link_targets.end())
        lost.push_back("symbolic link to " + link->second.string() + ": packed as a copy");
      if (!file.through_link) {
        auto [first, fresh] = first_names.try_emplace({static_cast<uint64_t>(file.identity.device),
                                                       static_cast<uint64_t>(file.identity.inode)},
                                                      file.met_path);
        if (!fresh) {
          ++report.hard_links;
          lost.push_back("hard link of " + first->second.string() + ": packed as a copy");
        }
      }
      if (!lost.empty())
        items.push_back({is_private, file.met_path.string() + ": " + listed(lost)});
    }
  }
  for (bool private_pass : {true, false})
    for (const Item& item : items)
      if (item.is_private == private_pass) report.lines.push_back(item.line);
  return report;
}

}  // namespace sfx
