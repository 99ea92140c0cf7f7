// Where the destination's bytes end in an output path, read from the command tail as the core
// composes the path.
#include "platform/posix/destination_prefix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"

namespace {

TEST(DestinationPrefix, SplitsEachPathWhereTheCoreEndsTheDestination) {
  struct Case {
    std::vector<const char*> args;
    const char* dos_path;
    PathPlace place;
    size_t archive_start;
  } cases[] = {
      {{}, "SUB\\A.TXT", kBelowDestination, 0},             // the current folder
      {{"-s", "out"}, "SUB\\A.TXT", kBelowDestination, 0},  // an option first: no destination
      {{"out"}, "OUT\\SUB\\A.TXT", kBelowDestination, 4},   // folded, a backslash added
      {{"out"}, "OUT", kDestinationLevel, 0},
      {{"out"}, "", kDestinationLevel, 0},
      {{"out"}, "OUTER\\A.TXT", kElsewhere, 0},
      {{"out"}, "out\\A.TXT", kElsewhere, 0},
      {{"", "out"}, "OUT\\A.TXT", kBelowDestination, 4},  // a leading blank is skipped
      {{"a\tb"}, "A\\B.TXT", kBelowDestination, 2},       // any control byte ends the word
      {{"out/"}, "OUT\\A.TXT", kBelowDestination, 4},     // ends in '\': nothing added
      {{"c:"}, "C:SUB\\A.TXT", kBelowDestination, 2},     // ends in ':': nothing added
      {{"d:/out"}, "D:", kDestinationLevel, 0},
      {{"d:/out"}, "D:\\OUT", kDestinationLevel, 0},
      {{"d:/out"}, "D:\\OUT\\A.TXT", kBelowDestination, 7},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(set_command_tail(static_cast<int>(c.args.size()), c.args.data()), kTailSet);
    PathSplit split = split_at_destination(reinterpret_cast<const uint8_t*>(c.dos_path));
    EXPECT_EQ(split.place, c.place) << c.dos_path;
    if (c.place == kBelowDestination) {
      EXPECT_EQ(split.archive_start, c.archive_start) << c.dos_path;
    }
  }
  set_command_tail(0, nullptr);
}

}  // namespace
