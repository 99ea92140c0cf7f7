// `extract --overwrite=ask`: whether to replace a file that stands at a name, asked on the
// terminal that runs sfxpack.
//
// The question and its answer go through /dev/tty, never through stdin or stderr: stdin may be a
// pipe or the archive itself, and stderr may be a log. Without a terminal there is nobody to
// ask, and the run is refused before anything is written.
#ifndef SELFEXTRACT_PACKER_CLI_OVERWRITE_QUESTION_H_
#define SELFEXTRACT_PACKER_CLI_OVERWRITE_QUESTION_H_

#include <string>

namespace sfx {

class OverwriteQuestion {
 public:
  // Opens the terminal; throws PackError when the process has none.
  OverwriteQuestion();
  ~OverwriteQuestion();
  OverwriteQuestion(const OverwriteQuestion&) = delete;
  OverwriteQuestion& operator=(const OverwriteQuestion&) = delete;

  // Asks whether shown (a path for the user) is to be replaced: y or yes, n or no, all (this and
  // every later one), none (neither this nor any later one). Asks again for anything else; the
  // end of the terminal's input counts as none.
  bool replace(const std::string& shown);

 private:
  int terminal_ = -1;
  enum class Standing { kAsk, kAll, kNone } standing_ = Standing::kAsk;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CLI_OVERWRITE_QUESTION_H_
