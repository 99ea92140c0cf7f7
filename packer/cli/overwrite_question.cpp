// Asking on the terminal.
#include "packer/cli/overwrite_question.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "packer/files/fd_io.h"
#include "packer/pack_error.h"

namespace sfx {
namespace {

// The line typed, without its line feed and the blanks around it, in lower case; nothing at the
// end of the input.
bool read_answer(int terminal, std::string& answer) {
  answer.clear();
  for (;;) {
    // One byte per read, so that nothing after the line feed is taken from the terminal; it stays
    // there for the next question.
    char c;
    ssize_t got = ::read(terminal, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input and a read error end alike; a line begun without its line feed does not count
    // as an answer.
    if (got <= 0) return false;
    if (c == '\n') break;
    answer += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  size_t first = answer.find_first_not_of(" \t\r");
  size_t last = answer.find_last_not_of(" \t\r");
  // "  Yes \r" comes out as "yes". A line of blanks alone becomes empty, which makes replace ask
  // again.
  answer = first == std::string::npos ? "" : answer.substr(first, last - first + 1);
  return true;
}

void say(int terminal, const std::string& text) {
  write_fully(terminal, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

OverwriteQuestion::OverwriteQuestion() {
  // O_NOCTTY keeps the open from giving the process a controlling terminal, and O_CLOEXEC keeps
  // the descriptor from programs it might execute.
  terminal_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A throwing constructor means the destructor does not run, so close only ever gets an open
  // descriptor.
  if (terminal_ < 0)
    throw PackError(std::string("--overwrite=ask needs a terminal to ask on, and there is none (") +
                    std::strerror(errno) +
                    "); give --overwrite=never to keep existing files, or --overwrite=always");
}

OverwriteQuestion::~OverwriteQuestion() {
  ::close(terminal_);
}

bool OverwriteQuestion::replace(const std::string& shown) {
  // After "all" or "none" the standing answer decides without touching the terminal.
  if (standing_ != Standing::kAsk) return standing_ == Standing::kAll;
  say(terminal_, "sfxpack: " + shown + " exists; replace it? [y]es, [n]o, all, none: ");
  for (std::string answer;;) {
    if (!read_answer(terminal_, answer)) {
      say(terminal_, "\n");
      // Kept as the standing answer, so later files do not ask a terminal that has ended.
      standing_ = Standing::kNone;
      return false;
    }
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    if (answer == "all") {
      standing_ = Standing::kAll;
      return true;
    }
    if (answer == "none") {
      standing_ = Standing::kNone;
      return false;
    }
    say(terminal_, "sfxpack: please answer y, n, all or none: ");
  }
}

}  // namespace sfx
