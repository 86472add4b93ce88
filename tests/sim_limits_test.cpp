// kirruvat-sim given input that would hang it, grow it without end or
// flood its messages: each is refused before anything runs, in one short
// line with exit code 2, and the virtual clock never wraps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/headless/headless_platform.h"
#include "support/headless_game.h"
#include "support/run_sim.h"

namespace kirruvat {
namespace {

namespace fs = std::filesystem;

using testing::Contents;
using testing::RunResult;
using testing::RunSim;

TEST(SimLimits, BadInputIsRefusedBeforeAnythingRunsInOneShortLine) {
  testing::TempDir dir;
  // The high-score file in a form the game reads but never writes: any
  // run that got as far as start-up would rewrite it as bare digits.
  const std::string before = "04321   ";
  std::ofstream(dir.Path() / "hisc.txt", std::ios::binary) << before;
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0644), 0);
  std::ofstream(dir.Path() / "huge.txt", std::ios::binary) << std::string((16 << 20) + 1, '\n');
  std::ofstream(dir.Path() / "word.txt", std::ios::binary) << "0 " << std::string(10 << 20, 'x') << "\n";
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {"endless script", {"--script", "/dev/zero"}, "not a regular file"},
      {"script in a pipe", {"--script", "fifo"}, "not a regular file"},
      {"script too large", {"--script", "huge.txt"}, "larger than 16 MiB"},
      {"a huge unknown word in a script", {"--script", "word.txt"}, "xxx..."},
      {"a huge unknown option", {std::string(100000, 'y')}, "yyy..."},
      {"picture folder that takes no files", {"--png", "/proc/self", "--frames", "5"}, "picture folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const RunResult r = RunSim(dir.Path(), c.Args);
    EXPECT_EQ(r.Code, 2);
    EXPECT_LT(r.Took, std::chrono::seconds(1));
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_LT(r.Err.size(), 300U);
    EXPECT_EQ(Contents(dir.Path() / "hisc.txt"), before) << "nothing ran";
  }
}

TEST(SimLimits, TheVirtualClockSaturatesInsteadOfWrapping) {
  platform::headless::VirtualClock clock;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  clock.AdvanceMillis(4294967295U);
  EXPECT_EQ(clock.Micros, 4294967295000U);
  for (int i = 0; i < 5000000; ++i) clock.AdvanceMillis(4294967295U);
  EXPECT_EQ(clock.Micros, most);
  clock.WaitVBlank(60);
  EXPECT_EQ(clock.Micros, most);
  clock.SleepMillis(200);
  EXPECT_EQ(clock.Micros, most);
}

}  // namespace
}  // namespace kirruvat
