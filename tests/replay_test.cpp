// Replays: the golden round recorded by the runner verifies with its
// score; recording leaves every golden trace and operation log as it is;
// damaged, foreign, tampered and implausible files are told apart, the
// timing rules at their boundaries and the limits of what a file may cost;
// display switches change nothing in a round; the CPU budget and the stop
// end a verification; the verifier runs on several threads at once;
// rounds ended by a key or cut short verify too; the game's replay folder
// keeps what it promises.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "replay/bytes.h"
#include "replay/player.h"
#include "replay/reader.h"
#include "replay/store.h"
#include "replay/verify.h"
#include "replay/writer.h"
#include "support/headless_game.h"
#include "support/replay_rewrite.h"

namespace kirruvat {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using replay::VerifyStatus;

const fs::path GoldenDir = fs::path(KIRRUVAT_SOURCE_DIR) / "tests" / "golden";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Bytes ReadBytes(const fs::path& file) {
  const std::string text = ReadText(file);
  return Bytes(text.begin(), text.end());
}

void WriteBytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  int Code = -1;
  std::string Out;
};

// The runner in `dir` with `args` (passed through the shell, quoted).
Outcome Sim(const fs::path& dir, const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.string() + "' && '" KIRRUVAT_SIM "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>/dev/null";
  Outcome outcome;
  if (std::FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.Out.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status)) outcome.Code = WEXITSTATUS(status);
  }
  return outcome;
}

// The arguments of a golden case, its script included.
std::vector<std::string> GoldenArgs(const std::string& name) {
  std::vector<std::string> args;
  std::istringstream words(ReadText(GoldenDir / (name + ".args")));
  for (std::string word; words >> word;) args.push_back(word);
  if (fs::exists(GoldenDir / (name + ".script"))) {
    args.insert(args.end(), {"--script", (GoldenDir / (name + ".script")).string()});
  }
  return args;
}

// A run in a fresh folder (hisc.txt 0) that records into rec/.
struct RecordedRun {
  RecordedRun(std::vector<std::string> args, const std::string& script = "") {
    fs::create_directory(Folder.Path() / "rec");
    std::ofstream(Folder.Path() / "hisc.txt") << "0";
    if (!script.empty()) {
      std::ofstream(Folder.Path() / "script.txt") << script;
      args.insert(args.end(), {"--script", "script.txt"});
    }
    args.insert(args.end(), {"--record", "rec"});
    Result = Sim(Folder.Path(), args);
  }
  [[nodiscard]] fs::path Round(int n) const { return Folder.Path() / "rec" / ("round-" + std::to_string(n) + ".kvr"); }
  testing::TempDir Folder;
  Outcome Result;
};

replay::VerifyResult Verify(const Bytes& file) { return replay::VerifyReplay(file); }

// The golden round's replay, recorded once for the tests that change it.
const Bytes& GoldenReplay() {
  static const Bytes bytes = [] {
    const RecordedRun run(GoldenArgs("round"));
    return ReadBytes(run.Round(1));
  }();
  return bytes;
}

// The file written again record by record, each frame call passed
// through `change` first; the end record keeps its claims.
Bytes Rewritten(const Bytes& file, const std::function<void(replay::Record&, std::uint32_t)>& change,
                const std::function<void(replay::EndRecord&)>& changeEnd = {}) {
  return testing::RewriteReplay(
      file, [&](replay::ReplayWriter&, replay::Record& frame, std::uint32_t index) { change(frame, index); },
      changeEnd);
}

// Where the start state's Mode lies: after the magic and versions, the
// name, the date, the program version, the sound flag, GameState and the
// 22 numbers before it.
std::size_t ModeOffset(const Bytes& file) {
  replay::Replay r;
  std::string error;
  EXPECT_EQ(replay::ReadReplay(file, r, error), replay::ReadStatus::Ok) << error;
  return 8 + 1 + r.Head.PlayerName.size() + 7 + 1 + r.Head.ProgramVersion.size() + 1 + 1 + 22 * 4;
}

// The start state's board follows Mode and the three one-byte fields.
std::size_t BoardOffset(const Bytes& file) { return ModeOffset(file) + 4 + 3; }

// The first frame call's LagCount written with one padding byte: the same
// number, but not its one encoding.
Bytes Padded(const Bytes& file) {
  replay::Replay r;
  std::string error;
  EXPECT_EQ(replay::ReadReplay(file, r, error), replay::ReadStatus::Ok) << error;
  Bytes b = file;
  std::size_t last = r.PlayedAt + 1 + replay::StateBytes + 1;  // after the first frame tag
  while ((b[last] & 0x80U) != 0) ++last;
  b[last] |= 0x80U;
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(last) + 1, 0x00);
  return b;
}

// ---------------------------------------------------------------------------

TEST(ReplayRoundTrip, GoldenRoundVerifiesWithItsScore) {
  const RecordedRun run(GoldenArgs("round"));
  ASSERT_EQ(run.Result.Code, 0);
  EXPECT_FALSE(fs::exists(run.Round(2))) << "the golden run plays one round";
  const Outcome verified = Sim(run.Folder.Path(), {"--verify", run.Round(1).string()});
  EXPECT_EQ(verified.Code, 0) << verified.Out;
  EXPECT_EQ(verified.Out, "{\"file\":\"" + run.Round(1).string() +
                              "\",\"status\":\"ok\",\"score\":548,\"claimed\":548,\"frames\":3985,\"mode\":1,"
                              "\"lag_ms\":74247,\"message\":\"\"}\n");
}

TEST(ReplayRoundTrip, RecordingLeavesEveryGoldenTraceAndLogAlone) {
  for (const fs::path& args : fs::directory_iterator(GoldenDir)) {
    if (args.extension() != ".args") continue;
    const std::string name = args.stem().string();
    SCOPED_TRACE(name);
    std::vector<std::string> options = GoldenArgs(name);
    options.insert(options.end(), {"--trace", "trace.jsonl"});
    const bool withOps = fs::exists(GoldenDir / (name + ".ops"));
    if (withOps) options.insert(options.end(), {"--ops", "ops.jsonl"});
    const RecordedRun run(options);
    ASSERT_EQ(run.Result.Code, 0);
    EXPECT_TRUE(ReadText(run.Folder.Path() / "trace.jsonl") == ReadText(GoldenDir / (name + ".trace")));
    if (withOps) {
      EXPECT_TRUE(ReadText(run.Folder.Path() / "ops.jsonl") == ReadText(GoldenDir / (name + ".ops")));
    }
  }
}

TEST(ReplayRoundTrip, RoundsEndedByKeysOrCutShortVerify) {
  // Round 1: F1, a display switch and a stall during play, then Alt+Down.
  // Round 2 (button 1 held through the splash and the title) is cut short
  // by the run's end.
  const std::string keys =
      "5 hold button1\n7 release button1\n67 hold button1\n108 release button1\n"
      "400 hold right\n420 key F1\n500 key Up alt\n600 stall 3000\n900 key Down alt\n"
      "1000 hold button1\n1150 release button1\n";
  const RecordedRun run({"--seed", "99", "--frames", "1600"}, keys);
  ASSERT_EQ(run.Result.Code, 0);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(fs::exists(run.Round(n)));
    const replay::VerifyResult result = Verify(ReadBytes(run.Round(n)));
    EXPECT_EQ(result.Status, VerifyStatus::Ok) << result.Message;
    EXPECT_FALSE(result.Finished);
  }
  // Without a sound device the cues stay queued: the file says so.
  const RecordedRun silent({"--seed", "5", "--frames", "700", "--no-sound"}, keys);
  const replay::VerifyResult result = Verify(ReadBytes(silent.Round(1)));
  EXPECT_EQ(result.Status, VerifyStatus::Ok) << result.Message;
}

TEST(ReplayRoundTrip, CallsTheDisplayCouldNotDrawAreRecordedAndVerify) {
  // During play the display cannot draw for 40 calls (2 s of the clock
  // pass meanwhile, and are lost to the round as they would be); a
  // second, single undrawn call follows a key command.
  const std::string script =
      "5 hold button1\n7 release button1\n67 hold button1\n108 release button1\n400 hold right\n"
      "700 hide\n700 stall 2000\n740 show\n800 key F1\n800 hide\n801 show\n";
  const RecordedRun run({"--seed", "99", "--frames", "1000"}, script);
  ASSERT_EQ(run.Result.Code, 0);
  const Bytes file = ReadBytes(run.Round(1));
  replay::Replay r;
  std::string error;
  ASSERT_EQ(replay::ReadReplay(file, r, error), replay::ReadStatus::Ok) << error;
  EXPECT_EQ(r.End.Undrawn, 41U);
  std::vector<std::uint32_t> runs;
  replay::RecordCursor cursor(r.Stream);
  for (replay::Record record = cursor.Next(); record.Type != replay::Record::Kind::End; record = cursor.Next()) {
    if (record.Type == replay::Record::Kind::Undrawn) runs.push_back(record.Undrawn);
  }
  EXPECT_EQ(runs, (std::vector<std::uint32_t>{40, 1}));
  const replay::VerifyResult result = Verify(file);
  EXPECT_EQ(result.Status, VerifyStatus::Ok) << result.Message;
  // The calls of a run are counted by the end record as well.
  Bytes fewer = file;
  fewer[fewer.size() - 20] = static_cast<std::uint8_t>(fewer[fewer.size() - 20] - 1);
  EXPECT_NE(Verify(fewer).Message.find("40 undrawn"), std::string::npos) << Verify(fewer).Message;
}

TEST(ReplayVerify, TamperedDamagedAndImplausibleFilesAreToldApart) {
  const Bytes& good = GoldenReplay();
  ASSERT_EQ(Verify(good).Status, VerifyStatus::Ok);
  const std::size_t n = good.size();
  // Offsets from the end: the end record is reason, finished, Score,
  // frames, undrawn, lag sum, digest (30 bytes).
  const auto patched = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const struct {
    const char* What;
    Bytes File;
    VerifyStatus Status;
    const char* Mentions;
    bool Simulated = true;  // false: refused before any frame ran, so no score
  } cases[] = {
      {"claimed score one more", patched(n - 28, static_cast<std::uint8_t>(good[n - 28] + 1)), VerifyStatus::Mismatch,
       "score"},
      {"end digest changed", patched(n - 1, static_cast<std::uint8_t>(good[n - 1] ^ 1)), VerifyStatus::Mismatch,
       "digest"},
      {"a poll changed",
       Rewritten(good,
                 [](replay::Record& r, std::uint32_t f) {
                   if (f > 300 && r.PollCount > 0) r.Polls[0] ^= 0xF;
                 }),
       VerifyStatus::Mismatch, "differs"},
      {"empty", Bytes{}, VerifyStatus::Invalid, "not a replay", false},
      {"wrong magic", patched(0, 'X'), VerifyStatus::Invalid, "magic", false},
      {"format version 2", patched(4, 2), VerifyStatus::Invalid, "version 2", false},
      {"cut in the middle", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n / 2)),
       VerifyStatus::Invalid, "truncated", false},
      {"last byte missing", Bytes(good.begin(), good.end() - 1), VerifyStatus::Invalid, "truncated", false},
      {"a byte after the end",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }(),
       VerifyStatus::Invalid, "after the end", false},
      {"end reason 9", patched(n - 30, 9), VerifyStatus::Invalid, "out of range", false},
      {"frame count off", patched(n - 24, static_cast<std::uint8_t>(good[n - 24] + 1)), VerifyStatus::Invalid,
       "frame calls", false},
      {"Mode 7", patched(ModeOffset(good), 7), VerifyStatus::Invalid, "Mode 7", false},
      // Each range just past its last value. The set-up deals every cell
      // afresh, so the last code, 10, plays the round as it was.
      {"a board cell code of 10", patched(BoardOffset(good), 10), VerifyStatus::Ok, ""},
      {"a board cell code of 11", patched(BoardOffset(good), 11), VerifyStatus::Invalid, "a board cell code", false},
      {"rules version 2", patched(6, 2), VerifyStatus::Mismatch, "rules version 2"},
      {"finished flag 2", patched(n - 29, 2), VerifyStatus::Invalid, "out of range: the end record", false},
      {"game-over screen left, yet unfinished", patched(n - 29, 0), VerifyStatus::Invalid, "unfinished", false},
      {"a LagCount with a padding byte", Padded(good), VerifyStatus::Invalid,
       "malformed number in the LagCount of frame call 0", false},
      {"a LagCount of 0",
       Rewritten(good,
                 [](replay::Record& r, std::uint32_t f) {
                   if (f == 1000) r.LagCount = 0;
                 }),
       VerifyStatus::Invalid, "below 1", false},
      {"a display twice as fast as any", Rewritten(good, [](replay::Record& r, std::uint32_t) { r.LagCount = 8; }),
       VerifyStatus::Invalid, "mean LagCount", false},
      {"finished, but cut before the time-out",
       Rewritten(
           good, [](replay::Record& r, std::uint32_t) { r.LagCount = 11; },
           [](replay::EndRecord& e) { e.Finished = true; }),
       VerifyStatus::Invalid, "never ran out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const replay::VerifyResult result = Verify(c.File);
    EXPECT_EQ(result.Status, c.Status) << result.Message;
    EXPECT_NE(result.Message.find(c.Mentions), std::string::npos) << result.Message;
    EXPECT_EQ(result.Score.has_value(), c.Simulated);
  }

  // The exit codes: 3 for a mismatch among good files, 2 once one is invalid.
  testing::TempDir folder;
  WriteBytes(folder.Path() / "good.kvr", good);
  WriteBytes(folder.Path() / "claim.kvr", cases[0].File);
  WriteBytes(folder.Path() / "cut.kvr", cases[6].File);
  EXPECT_EQ(Sim(folder.Path(), {"--verify", "good.kvr"}).Code, 0);
  const Outcome mismatch = Sim(folder.Path(), {"--verify", "good.kvr", "claim.kvr"});
  EXPECT_EQ(mismatch.Code, 3);
  EXPECT_NE(mismatch.Out.find("\"status\":\"mismatch\",\"score\":548,\"claimed\":549"), std::string::npos)
      << mismatch.Out;
  const Outcome invalid = Sim(folder.Path(), {"--verify", "claim.kvr", "cut.kvr", "missing.kvr"});
  EXPECT_EQ(invalid.Code, 2);
  EXPECT_EQ(std::count(invalid.Out.begin(), invalid.Out.end(), '\n'), 3) << invalid.Out;
  EXPECT_NE(invalid.Out.find("\"status\":\"invalid\",\"score\":null"), std::string::npos) << invalid.Out;
}

TEST(ReplayVerify, SeveralThreadsAtOnce) {
  const Bytes& good = GoldenReplay();
  std::vector<replay::VerifyResult> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&good, &result] { result = Verify(good); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    EXPECT_EQ(result.Status, VerifyStatus::Ok) << result.Message;
    EXPECT_EQ(result.Score, 548);
  }
}

// A file of the golden round's header and start, whose stream is what
// `records` writes (the golden set-up's own call first), read but not
// played: the reader alone decides timing and limits.
Bytes Made(const std::function<void(replay::ReplayWriter&)>& records) {
  replay::Replay golden;
  std::string error;
  EXPECT_EQ(replay::ReadReplay(GoldenReplay(), golden, error), replay::ReadStatus::Ok) << error;
  replay::ReplayWriter writer;
  writer.Begin(golden.Head, golden.Start);
  records(writer);
  writer.Finish(replay::EndRecord{});
  return Bytes(writer.Bytes().begin(), writer.Bytes().end());
}

// Drawn frame calls with these LagCounts, no polls.
Bytes WithLags(const std::vector<std::int32_t>& lags) {
  return Made([&](replay::ReplayWriter& w) {
    for (const std::int32_t lag : lags) w.Frame(lag);
  });
}

std::vector<std::int32_t> Lags(std::initializer_list<std::pair<std::size_t, std::int32_t>> runs) {
  std::vector<std::int32_t> lags;
  for (const auto& [count, lag] : runs) lags.insert(lags.end(), count, lag);
  return lags;
}

std::string ReadError(const Bytes& file) {
  replay::Replay r;
  std::string error;
  return replay::ReadReplay(file, r, error) == replay::ReadStatus::Ok ? "" : error;
}

TEST(ReplayTiming, MeanAndWindowRulesAtTheirBoundaries) {
  const struct {
    const char* What;
    std::vector<std::int32_t> Lags;
    const char* Refusal;  // empty: accepted
  } cases[] = {
      {"mean exactly 11.00 ms", Lags({{100, 11}}), ""},
      {"mean 10.99 ms", Lags({{99, 11}, {1, 10}}), "mean LagCount is 10.99 ms"},
      // The mean is kept above 11 by the last call; only the window decides.
      {"60 calls of exactly 600 ms", Lags({{60, 10}, {1, 100}}), ""},
      {"60 calls of 599 ms", Lags({{1, 9}, {59, 10}, {1, 101}}), "frame calls 0 to 59 took 599 ms"},
      {"a window late in the round", Lags({{200, 20}, {60, 9}, {1, 2000}}), "frame calls 195 to 254 took 595 ms"},
      {"fewer than 60 drawn calls", Lags({{58, 1}, {1, 1000}}), ""},
      {"a 1 ms clock and one long stall", Lags({{4000, 1}, {1, 1'000'000}}), "frame calls 0 to 59 took 60 ms"},
      // Both rules fail: the mean is told.
      {"a fast clock throughout", Lags({{100, 8}}), "mean LagCount is 8.00 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string error = ReadError(WithLags(c.Lags));
    if (*c.Refusal == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.Refusal), std::string::npos) << error;
      EXPECT_EQ(error.rfind("implausible timing", 0), 0U) << error;
    }
  }
  // Undrawn calls between drawn ones are not in a window, and do not break it.
  const Bytes gaps = Made([](replay::ReplayWriter& w) {
    for (int i = 0; i < 60; ++i) {
      w.Frame(i == 0 ? 9 : 10);
      w.Undrawn();
    }
    w.Frame(2000);
  });
  EXPECT_NE(ReadError(gaps).find("took 599 ms"), std::string::npos) << ReadError(gaps);
}

// A stream written byte by byte (the writer would join the undrawn runs),
// the end record's counts made to agree.
Bytes RawStream(const Bytes& stream, std::uint32_t frames, std::uint32_t undrawn, std::uint64_t lagSum) {
  Bytes file = Made([](replay::ReplayWriter&) {});
  file.resize(file.size() - 31);  // the empty stream's end tag and end record
  file.insert(file.end(), stream.begin(), stream.end());
  file.push_back(replay::TagEnd);
  replay::ByteWriter out(file);
  out.U8(static_cast<std::uint8_t>(replay::EndReason::Cut));
  out.U8(0);
  out.I32(0);
  out.U32(frames);
  out.U32(undrawn);
  out.U64(lagSum);
  out.U64(0);
  return file;
}

TEST(ReplayLimits, FilesDearerThanAnyRoundAreRefusedAtTheLimit) {
  const auto frames = [](std::uint32_t count) {
    return Made([count](replay::ReplayWriter& w) {
      for (std::uint32_t i = 0; i < count; ++i) w.Frame(17);
    });
  };
  const auto commands = [](std::uint32_t count, replay::Command key) {
    return Made([count, key](replay::ReplayWriter& w) {
      w.Frame(17);
      for (std::uint32_t i = 0; i < count; ++i) w.KeyCommand(key);
      w.Frame(17);
    });
  };
  const struct {
    const char* What;
    Bytes AtLimit, PastLimit;
    const char* Refusal;
  } cases[] = {
      {"frame calls", frames(replay::MaxFrames), frames(replay::MaxFrames + 1), "40000 frame calls"},
      {"key commands", Made([](replay::ReplayWriter& w) {
         w.Frame(17);
         for (std::uint32_t i = 0; i < replay::MaxKeyCommands; ++i)
           w.KeyCommand(i < replay::MaxDisplaySwitches ? replay::Command::SwitchDisplay : replay::Command::ToggleLag);
         w.Frame(17);
       }),
       commands(replay::MaxKeyCommands + 1, replay::Command::ToggleLag), "20000 key commands"},
      {"display switches", commands(replay::MaxDisplaySwitches, replay::Command::SwitchDisplay),
       commands(replay::MaxDisplaySwitches + 1, replay::Command::SwitchDisplay), "1000 display switches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ReadError(c.AtLimit), "");
    const std::string error = ReadError(c.PastLimit);
    EXPECT_EQ(error.rfind("costs more to verify than any real round", 0), 0U) << error;
    EXPECT_NE(error.find(c.Refusal), std::string::npos) << error;
    const replay::VerifyResult result = Verify(c.PastLimit);
    EXPECT_EQ(result.Status, VerifyStatus::Invalid);
    EXPECT_FALSE(result.Score.has_value());
  }
  // One undrawn run after another is not the writer's: it joins them.
  const Bytes joined = {0x80 | 0, 17, replay::TagUndrawn, 2, 0x80, 17};
  EXPECT_EQ(ReadError(RawStream(joined, 2, 2, 34)), "");
  const Bytes twice = {0x80 | 0, 17, replay::TagUndrawn, 1, replay::TagUndrawn, 1, 0x80, 17};
  EXPECT_NE(ReadError(RawStream(twice, 2, 2, 34)).find("undrawn run right after another"), std::string::npos)
      << ReadError(RawStream(twice, 2, 2, 34));
}

TEST(ReplayVerify, DisplaySwitchesChangeNothingInTheRound) {
  // The golden round with as many switches as a file may hold, one before
  // every third call: an even number, so the display ends as it began,
  // and an odd one, so it ends in the other look.
  for (const std::uint32_t limit : {replay::MaxDisplaySwitches, replay::MaxDisplaySwitches - 1}) {
    SCOPED_TRACE(limit);
    std::uint32_t switches = 0;
    const Bytes file =
        testing::RewriteReplay(GoldenReplay(), [&](replay::ReplayWriter& writer, replay::Record&, std::uint32_t frame) {
          if (frame % 3 == 0 && switches < limit) {
            writer.KeyCommand(replay::Command::SwitchDisplay);
            ++switches;
          }
        });
    const replay::VerifyResult result = Verify(file);
    EXPECT_EQ(result.Status, VerifyStatus::Ok) << result.Message;
    EXPECT_EQ(result.Score, 548);
  }
}

TEST(ReplayVerify, CpuBudgetAndStop) {
  const Bytes& good = GoldenReplay();
  replay::VerifyBudget roomy;
  roomy.Cpu = std::chrono::milliseconds(60'000);
  roomy.StopRequested = [] { return false; };
  const replay::VerifyResult ok = replay::VerifyReplay(good, roomy);
  EXPECT_EQ(ok.Status, VerifyStatus::Ok) << ok.Message;
  EXPECT_EQ(ok.Score, 548);

  // Past the budget: invalid, with no score. A budget of 1 ms is spent
  // well before the round's 3985 calls (about 4 ms of CPU time).
  replay::VerifyBudget tight;
  tight.Cpu = std::chrono::milliseconds(1);
  const replay::VerifyResult dear = replay::VerifyReplay(good, tight);
  EXPECT_EQ(dear.Status, VerifyStatus::Invalid);
  EXPECT_EQ(dear.Message.rfind("costs more to verify than any real round", 0), 0U) << dear.Message;
  EXPECT_FALSE(dear.Score.has_value());

  // Stopped before the start, and on the way: asked every few hundred calls.
  for (const int askedBeforeStop : {0, 3}) {
    int asked = 0;
    replay::VerifyBudget stop;
    stop.StopRequested = [&] { return asked++ >= askedBeforeStop; };
    const replay::VerifyResult stopped = replay::VerifyReplay(good, stop);
    EXPECT_EQ(stopped.Status, VerifyStatus::Stopped) << askedBeforeStop;
    EXPECT_FALSE(stopped.Score.has_value());
    EXPECT_EQ(asked, askedBeforeStop + 1);
  }
}

TEST(ReplayCommandLine, RecordAndVerifyOptions) {
  testing::TempDir folder;
  std::ofstream(folder.Path() / "hisc.txt") << "0";
  std::ofstream(folder.Path() / "file") << "x";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--record", "missing"}, {"--record", "file"}, {"--verify"}, {"--seed", "3", "--verify", "a.kvr"}}) {
    EXPECT_EQ(Sim(folder.Path(), args).Code, 2) << args[0] << " " << args[1];
  }
  EXPECT_EQ(ReadText(folder.Path() / "hisc.txt"), "0");
}

TEST(ReplayInputDevice, GivesBackEveryRecordedHeldSet) {
  // Each poll gets the next held set of the frame; the game's own mapping
  // of the device reading must give that set back, all 36 states.
  replay::Record frame;
  frame.Type = replay::Record::Kind::Frame;
  frame.PollCount = 4;
  frame.Polls = {0, 0b111111, (std::uint64_t{1} << 12) | (1U << 3), replay::HeldMask};
  replay::ReplayInput input;
  input.Expect(frame);
  for (std::uint32_t i = 0; i < frame.PollCount; ++i) {
    platform::RawInput raw;
    input.Read(raw);
    EXPECT_EQ(shell::TDXInput::HeldBy(raw).to_ullong(), frame.Polls[i]) << i;
  }
  EXPECT_TRUE(input.Followed());
  platform::RawInput raw;
  input.Read(raw);  // one poll more than recorded
  EXPECT_FALSE(input.Followed());
  EXPECT_TRUE(shell::TDXInput::HeldBy(raw).none());
}

TEST(ReplayStore, KeepsTheFiftyMostRecentAndTheTenBest) {
  EXPECT_EQ(replay::ReplayName(1797609731, 548), "20261218-160211-548.kvr");
  EXPECT_EQ(replay::ScoreInName("20261218-160211--5.kvr"), -5);
  EXPECT_EQ(replay::ScoreInName("20261218-160211-548-2.kvr"), 548);
  for (const char* other :
       {"notes.txt", "20261218-160211-.kvr", "2026121x-160211-5.kvr", "20261218-160211-5.kvr.part"}) {
    EXPECT_FALSE(replay::ScoreInName(other)) << other;
  }
  testing::TempDir folder;
  const fs::path dir = folder.Path() / "replays";
  const std::uint8_t byte = 1;
  // 70 rounds a minute apart; the best scores are among the oldest.
  for (int i = 0; i < 70; ++i) {
    const std::int32_t score = i < 12 ? 10000 - i : i;
    replay::SaveReplay(dir, std::span(&byte, 1), 1797609731 + 60 * i, score);
  }
  std::ofstream(dir / "notes.txt") << "mine";
  replay::SaveReplay(dir, std::span(&byte, 1), 1797609731 + 60 * 70, 1);
  std::vector<std::int32_t> scores;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (auto score = replay::ScoreInName(entry.path().filename().string())) scores.push_back(*score);
  }
  EXPECT_EQ(scores.size(), 60U);  // 50 recent (rounds 21..70) and the 10 best (rounds 0..9)
  for (std::int32_t best = 10000; best > 9990; --best) EXPECT_EQ(std::count(scores.begin(), scores.end(), best), 1);
  EXPECT_EQ(std::count(scores.begin(), scores.end(), 9989), 0);
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  // The same second twice: a second name, nothing overwritten.
  replay::SaveReplay(dir, std::span(&byte, 1), 1797609731 + 60 * 70, 1);
  EXPECT_TRUE(fs::exists(dir / ("20261218-171211-1-2.kvr")));
}

}  // namespace
}  // namespace kirruvat
