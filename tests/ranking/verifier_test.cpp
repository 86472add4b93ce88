// The game's verifier behind the ranking's seam: a round's fingerprint is
// that of what was played, whatever the free header says, and another for
// any change to the start or the records; the verdict follows the budget
// and the stop the server gives.
#include "server/verifier.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "replay/reader.h"
#include "replay/writer.h"
#include "support/headless_game.h"
#include "support/replay_rewrite.h"

namespace kirruvat {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ranking::RoundOfGameReplay;
using ranking::Verdict;

// The golden round's replay, recorded once by the runner.
const Bytes& GoldenReplay() {
  // The static is filled on the first call, so the runner plays the round once per process and
  // both tests share the same unchanged bytes.
  static const Bytes bytes = [] {
    testing::TempDir folder;
    std::ofstream(folder.Path() / "hisc.txt") << "0";
    const fs::path script = fs::path(KIRRUVAT_SOURCE_DIR) / "tests/golden/round.script";
    // The runner starts inside the temporary folder, so "--record ." leaves round-1.kvr where it
    // is read below; the quotes let the paths hold spaces.
    const std::string command = "cd '" + folder.Path().string() +
                                "' && '" KIRRUVAT_SIM "' --seed 2026 --frames 4200 --script '" + script.string() +
                                "' --record . >/dev/null 2>&1";
    // An ASSERT cannot be used in a lambda that returns a value. If the runner leaves no file, the
    // bytes come out empty and the tests' own checks fail.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(folder.Path() / "round-1.kvr", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string contents = text.str();
    return Bytes(contents.begin(), contents.end());
  }();
  return bytes;
}

// The file written again with `change` applied to each frame call.
Bytes Rewritten(const Bytes& file, const std::function<void(replay::Record&, std::uint32_t)>& change) {
  return testing::RewriteReplay(
      file, [&](replay::ReplayWriter&, replay::Record& frame, std::uint32_t index) { change(frame, index); });
}

TEST(RoundFingerprint, SameRoundUnderAnotherHeaderAnotherForAnyPlayedChange) {
  const Bytes& golden = GoldenReplay();
  const std::string round = RoundOfGameReplay(golden);
  // A replay that cannot be read gives an empty fingerprint, so the length is settled before
  // anything is compared with it.
  ASSERT_EQ(round.size(), 64U);
  EXPECT_EQ(round.find_first_not_of("0123456789abcdef"), std::string::npos) << round;

  // The runner's header is an empty name, a zero date and its version;
  // the played part starts at the sound flag right after it.
  ASSERT_EQ(golden[8], 0);
  // With an empty name the date fills bytes 9 to 15 and byte 16 holds the version's length, so a
  // version of 5 bytes puts the played part at 22.
  const std::size_t playedAt = 8 + 1 + 7 + 1 + golden[16];
  Bytes renamed(golden.begin(), golden.begin() + 8);
  const std::string name = "Ana Páez", version = "9.9.9-other";
  // The length counts bytes, not letters: in UTF-8 this name has 8 letters but takes 9 bytes.
  renamed.push_back(static_cast<std::uint8_t>(name.size()));
  renamed.insert(renamed.end(), name.begin(), name.end());
  // The year is stored low byte first: 0xEA, 0x07 is 0x07EA, 2026.
  for (const std::uint8_t b : {0xEA, 0x07, 12, 19, 8, 30, 59}) renamed.push_back(b);  // 2026-12-19 08:30:59
  renamed.push_back(static_cast<std::uint8_t>(version.size()));
  renamed.insert(renamed.end(), version.begin(), version.end());
  renamed.insert(renamed.end(), golden.begin() + static_cast<std::ptrdiff_t>(playedAt), golden.end());
  replay::Replay r;
  std::string error;
  ASSERT_EQ(replay::ReadReplay(renamed, r, error), replay::ReadStatus::Ok) << error;
  ASSERT_EQ(r.Head.PlayerName, name);
  EXPECT_EQ(RoundOfGameReplay(renamed), round);

  const auto patched = [&](std::size_t at, std::uint8_t value) {
    Bytes b = golden;
    b[at] = value;
    return b;
  };
  const std::size_t n = golden.size();
  // Each change keeps the file readable. The end record is the last 30 bytes, and its score starts
  // at n - 28, low byte first: 548 is 0x0224, so one more in that byte claims 549.
  const struct {
    const char* What;
    Bytes File;
  } others[] = {
      {"rules version 2", patched(6, 2)},
      {"no sound device", patched(playedAt, 0)},
      {"another generator", patched(playedAt + 1 + 375 - 20, static_cast<std::uint8_t>(golden[playedAt + 356] ^ 1))},
      {"a poll changed", Rewritten(golden,
                                   [](replay::Record& rec, std::uint32_t f) {
                                     // Flipping bits changes the poll whatever was held, and the
                                     // number of polls stays as recorded.
                                     if (f > 300 && rec.PollCount > 0) rec.Polls[0] ^= 0xF;
                                   })},
      {"another claimed score", patched(n - 28, static_cast<std::uint8_t>(golden[n - 28] + 1))},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.What);
    // Without this check and the length below, a file refused with an empty fingerprint would pass
    // as different.
    ASSERT_EQ(replay::ReadReplay(other.File, r, error), replay::ReadStatus::Ok) << error;
    const std::string fingerprint = RoundOfGameReplay(other.File);
    EXPECT_EQ(fingerprint.size(), 64U);
    EXPECT_NE(fingerprint, round);
  }

  const std::string text = "KVR-TEST-DOUBLE score=5";
  // Nothing, a foreign text, a file one byte short and format version 2 get no fingerprint at all,
  // unlike rules version 2 above, which gets its own.
  for (const Bytes& garbage :
       {Bytes{}, Bytes(text.begin(), text.end()), Bytes(golden.begin(), golden.end() - 1), patched(4, 2)}) {
    EXPECT_EQ(RoundOfGameReplay(garbage), "");
  }
}

TEST(GameVerifier, VerdictFollowsTheBudgetAndTheStop) {
  const Bytes& golden = GoldenReplay();
  ranking::VerifyControl control;
  const Verdict verified = ranking::VerifyWithGame(golden, control);
  EXPECT_EQ(verified.Result, Verdict::Status::Verified) << verified.Message;
  EXPECT_EQ(verified.Score, 548);

  // Only the budget changes; the message checked below tells this Invalid from that of a damaged
  // file.
  control.CpuBudget = std::chrono::milliseconds(1);
  const Verdict dear = ranking::VerifyWithGame(golden, control);
  EXPECT_EQ(dear.Result, Verdict::Status::Invalid);
  EXPECT_NE(dear.Message.find("costs more to verify than any real round"), std::string::npos) << dear.Message;

  std::stop_source stop;
  stop.request_stop();
  // A new control drops the 1 ms budget, which could otherwise end the run as Invalid before the
  // stop is seen.
  control = ranking::VerifyControl{stop.get_token()};
  EXPECT_EQ(ranking::VerifyWithGame(golden, control).Result, Verdict::Status::Cancelled);
}

}  // namespace
}  // namespace kirruvat
