// What `sfxpack create --links=RULE` does with a symbolic link below an input folder that leads
// out of that folder, leads nowhere, or leads back into a folder that holds it.
#ifndef SELFEXTRACT_PACKER_LINK_RULE_H_
#define SELFEXTRACT_PACKER_LINK_RULE_H_

namespace sfx {

// Links that stay inside their input folder are always followed.
enum class LinkRule {
  kRefuse,  // stop with an error naming the link
  kFollow,  // pack what it leads to (a link that leads nowhere or into a loop is still refused)
  kSkip,    // leave it out, with a line in InputTree::skipped
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_LINK_RULE_H_
