// The one error of the command line: a message for the user that names the file and the rule,
// and, when one run finds many faults of a kind, a line for each of them ahead of the message.
#ifndef SELFEXTRACT_PACKER_PACK_ERROR_H_
#define SELFEXTRACT_PACKER_PACK_ERROR_H_

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sfx {

class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
  PackError(const std::string& message, std::vector<std::string> details)
      : std::runtime_error(message), details_(std::move(details)) {}
  const std::vector<std::string>& details() const { return details_; }

 private:
  std::vector<std::string> details_;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_PACK_ERROR_H_
