// The command tail from the arguments, the environment block, the console and process end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/host_regions.h"
#include "platform/posix/posix_platform.h"

namespace {

std::string tail_now() {
  uint8_t text[kCommandTailTextBytes + 1] = {};
  dos_command_tail(text);
  std::string tail(reinterpret_cast<char*>(text));
  return tail.substr(0, tail.find('\r') + 1);
}

TEST(CommandTail, JoinsTheArgumentsOrRefusesThemWhole) {
  const std::string a126(126, 'a'), a63(63, 'a'), b62(62, 'b'), b63(63, 'b');
  struct Case {
    std::vector<std::string> args;
    TailVerdict verdict;
    std::string tail;  // dos_command_tail afterwards; a refusal keeps the previous tail
  } cases[] = {
      {{}, kTailSet, "\r"},
      {{"OUT"}, kTailSet, "OUT\r"},
      {{"out/sub", "*.txt", "-r", "a\tb"}, kTailSet, "out\\sub *.txt -r a\tb\r"},
      {{a126}, kTailSet, a126 + "\r"},  // 127 bytes with the CR: the most that fits
      {{a63, b62}, kTailSet, a63 + " " + b62 + "\r"},
      {{a126 + "x"}, kTailTooLong, a63 + " " + b62 + "\r"},
      {{a63, b63}, kTailTooLong, a63 + " " + b62 + "\r"},
      {{"OUT", "A\rB"}, kTailHoldsCarriageReturn, a63 + " " + b62 + "\r"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args;
    for (const std::string& arg : c.args) args.push_back(arg.c_str());
    EXPECT_EQ(set_command_tail(static_cast<int>(args.size()), args.data()), c.verdict)
        << testing::PrintToString(c.args);
    EXPECT_EQ(tail_now(), c.tail) << testing::PrintToString(c.args);
  }
}

// The block must read as DOS 3.0 and later lay it out, and the path behind it must open.
TEST(Environment, NamesTheProgramsOwnFileBehindTheStrings) {
  EXPECT_GE(dos_get_version(), 3);
  EnvironmentView environment = dos_environment();
  std::string block(reinterpret_cast<const char*>(host_bytes(environment.bytes)),
                    environment.length);
  size_t strings_end = block.find(std::string("\0\0", 2));
  ASSERT_NE(strings_end, std::string::npos);
  ASSERT_GT(strings_end, 0u);  // at least one string
  ASSERT_LE(strings_end + 4, block.size());
  EXPECT_EQ(block[strings_end + 2], 1);
  EXPECT_EQ(block[strings_end + 3], 0);
  std::string path = block.c_str() + strings_end + 4;
  ASSERT_LT(strings_end + 4 + path.size(), block.size());  // the path's NUL is inside the block
  HandleResult own = dos_open_read(reinterpret_cast<const uint8_t*>(path.c_str()));
  ASSERT_FALSE(own.failed) << path;
  EXPECT_EQ(dos_read_directory(own.handle, 0, 4).count, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(host_bytes(dos_directory_buffer())), 4),
            "\x7f"
            "ELF");
  dos_close(own.handle);
}

// Runs body in a child whose standard output is a pipe; gives what it wrote and its exit code.
std::pair<std::string, int> in_child(void (*body)()) {
  int ends[2];
  if (pipe(ends) != 0) return {"<no pipe>", -1};
  pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    body();
    _exit(99);  // body must end the process itself
  }
  close(ends[1]);
  std::string out;
  char piece[4096];
  for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;) out.append(piece, got);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string many_bytes() {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7));
  return bytes;
}

TEST(Console, EveryByteArrivesInOrderBeforeTheProcessEnds) {
  auto [out, code] = in_child([] {
    for (char byte : many_bytes()) dos_put_byte(static_cast<uint8_t>(byte));
    dos_terminate(201);
  });
  EXPECT_EQ(code, 201);
  EXPECT_EQ(out, many_bytes());
}

TEST(Console, FlushMakesTheBytesVisibleAtOnce) {
  auto [out, code] = in_child([] {
    dos_put_byte('A');
    dos_console_flush();
    _exit(7);  // ends without the platform: only flushed bytes can arrive
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(out, "A");
}

}  // namespace
