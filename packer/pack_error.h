// The one error of the command line: a message for the user that names the file and the rule.
#ifndef SELFEXTRACT_PACKER_PACK_ERROR_H_
#define SELFEXTRACT_PACKER_PACK_ERROR_H_

#include <stdexcept>
#include <string>

namespace sfx {

class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_PACK_ERROR_H_
