// kirruvat-sim, run as a program the way its users run it: its command
// line and script errors, the trace and operation lines, the virtual
// clock's LagCount, the high-score events, the exit path, determinism,
// the PNG frames, and the committed golden traces.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "support/headless_game.h"
#include "support/run_sim.h"

namespace kirruvat {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Running the program

using testing::RunResult;
using testing::RunSim;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---------------------------------------------------------------------------
// Just enough JSON for the lines: objects of numbers, strings, booleans
// and arrays of numbers. Keys are kept in order so duplicates show.

struct Json;
using JsonArray = std::vector<std::int64_t>;
struct Json {
  std::vector<std::string> Keys;
  std::map<std::string, std::variant<std::int64_t, std::string, bool, JsonArray>> Values;

  [[nodiscard]] bool Has(const std::string& key) const { return Values.count(key) != 0; }
  [[nodiscard]] std::int64_t Int(const std::string& key) const { return std::get<std::int64_t>(Values.at(key)); }
  [[nodiscard]] const std::string& Str(const std::string& key) const { return std::get<std::string>(Values.at(key)); }
  [[nodiscard]] bool Bool(const std::string& key) const { return std::get<bool>(Values.at(key)); }
  [[nodiscard]] const JsonArray& Array(const std::string& key) const { return std::get<JsonArray>(Values.at(key)); }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : Text(text) {}

  bool Object(Json& json) {
    if (!Take('{')) return false;
    if (Take('}')) return AtEnd();
    do {
      std::string key;
      if (!String(key) || !Take(':')) return false;
      json.Keys.push_back(key);
      if (Peek() == '"') {
        std::string value;
        if (!String(value)) return false;
        json.Values[key] = value;
      } else if (Peek() == '[') {
        ++Pos;
        JsonArray values;
        if (!Take(']')) {
          do {
            std::int64_t v = 0;
            if (!Number(v)) return false;
            values.push_back(v);
          } while (Take(','));
          if (!Take(']')) return false;
        }
        json.Values[key] = values;
      } else if (Text.compare(Pos, 4, "true") == 0) {
        Pos += 4;
        json.Values[key] = true;
      } else if (Text.compare(Pos, 5, "false") == 0) {
        Pos += 5;
        json.Values[key] = false;
      } else {
        std::int64_t v = 0;
        if (!Number(v)) return false;
        json.Values[key] = v;
      }
    } while (Take(','));
    return Take('}') && AtEnd();
  }

 private:
  char Peek() const { return Pos < Text.size() ? Text[Pos] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++Pos;
    return true;
  }
  bool AtEnd() const { return Pos == Text.size(); }
  bool Number(std::int64_t& value) {
    const std::size_t start = Pos;
    if (Peek() == '-') ++Pos;
    while (Peek() >= '0' && Peek() <= '9') ++Pos;
    if (Pos == start || (Pos == start + 1 && Text[start] == '-')) return false;
    value = std::stoll(Text.substr(start, Pos - start));
    return true;
  }
  bool String(std::string& value) {
    if (!Take('"')) return false;
    while (Pos < Text.size() && Text[Pos] != '"') {
      const auto c = static_cast<unsigned char>(Text[Pos]);
      if (c < 0x20) return false;  // control characters must be escaped
      if (c == '\\') {
        if (++Pos >= Text.size()) return false;
        const char e = Text[Pos];
        if (e == 'u') {
          if (Pos + 4 >= Text.size()) return false;
          const unsigned code = static_cast<unsigned>(std::stoul(Text.substr(Pos + 1, 4), nullptr, 16));
          value.push_back(code < 0x80 ? static_cast<char>(code) : '?');
          Pos += 4;
        } else {
          const std::string plain = "\"\\/bfnrt";
          const std::string meant = "\"\\/\b\f\n\r\t";
          const std::size_t i = plain.find(e);
          if (i == std::string::npos) return false;
          value.push_back(meant[i]);
        }
      } else {
        value.push_back(static_cast<char>(c));
      }
      ++Pos;
    }
    return Take('"');
  }
  const std::string& Text;
  std::size_t Pos = 0;
};

std::vector<Json> ParseLines(const std::string& text) {
  std::vector<Json> parsed;
  for (const std::string& line : Lines(text)) {
    Json json;
    EXPECT_TRUE(JsonReader(line).Object(json)) << "not a JSON object line: " << line;
    parsed.push_back(json);
  }
  return parsed;
}

std::vector<Json> Frames(const std::vector<Json>& lines) {
  std::vector<Json> frames;
  for (const Json& line : lines) {
    if (line.Has("f")) frames.push_back(line);
  }
  return frames;
}

std::vector<Json> Events(const std::vector<Json>& lines, const std::string& kind) {
  std::vector<Json> events;
  for (const Json& line : lines) {
    if (line.Has("event") && line.Str("event") == kind) events.push_back(line);
  }
  return events;
}

// A run in a fresh folder with "hisc.txt" holding `hisc` and the script
// in "script.txt" (when given), tracing to standard output.
struct SimRun {
  testing::TempDir Folder;
  RunResult Result;
  std::vector<Json> Lines;

  SimRun(std::vector<std::string> args, const std::string& script = "", const std::string& hisc = "0") {
    if (!hisc.empty()) WriteAll(Folder.Path() / "hisc.txt", hisc);
    if (!script.empty()) {
      WriteAll(Folder.Path() / "script.txt", script);
      args.insert(args.end(), {"--script", "script.txt"});
    }
    args.insert(args.end(), {"--trace", "-"});
    Result = RunSim(Folder.Path(), args);
    EXPECT_EQ(Result.Code, 0) << Result.Err;
    Lines = ParseLines(Result.Out);
  }
  [[nodiscard]] std::vector<Json> FrameLines() const { return Frames(Lines); }
};

// ---------------------------------------------------------------------------

TEST(SimCommandLine, BadOptionsAndScriptsStopBeforeAnythingRuns) {
  const struct {
    std::vector<std::string> Args;
    std::string Script;  // written to script.txt and passed with --script when not empty
    std::string Mentions;
  } cases[] = {
      {{"--bogus"}, "", "--bogus"},
      {{"stray"}, "", "stray"},
      {{"--frames"}, "", "--frames"},
      {{"--frames", "-1"}, "", "--frames"},
      {{"--frames", "12x"}, "", "--frames"},
      {{"--seed", "4294967296"}, "", "--seed"},
      {{"--seed", "+5"}, "", "--seed"},
      {{"--hz", "0"}, "", "--hz"},
      {{"--hz", "1001"}, "", "--hz"},
      {{"--every", "0", "--png", "p"}, "", "--every"},
      {{"--every", "2"}, "", "--every"},
      {{"--script", "missing.txt"}, "", "missing.txt"},
      {{"--script", "."}, "", "'.'"},
      {{"--trace", "no/such/folder/t.jsonl"}, "", "no/such/folder"},
      {{}, "0 hold up\n# fine so far\n1 jump\n", "script.txt:3:"},
      {{}, "5 hold up\n4 release up\n", "script.txt:2:"},
      {{}, "x hold up\n", "script.txt:1:"},
      {{}, "-1 hold up\n", "script.txt:1:"},
      {{}, "1\n", "script.txt:1:"},
      {{}, "1 hold\n", "script.txt:1:"},
      {{}, "1 hold up sideways\n", "sideways"},
      {{}, "1 hold Up\n", "script.txt:1:"},
      {{}, "1 key\n", "script.txt:1:"},
      {{}, "1 key Home\n", "Home"},
      {{}, "1 key 256\n", "256"},
      {{}, "1 key 0\n", "script.txt:1:"},
      {{}, "1 key Up meta\n", "meta"},
      {{}, "1 key Up alt alt\n", "alt"},
      {{}, "1 stall\n", "script.txt:1:"},
      {{}, "1 stall 5 6\n", "script.txt:1:"},
      {{}, "1 stall -5\n", "script.txt:1:"},
      {{}, "1 hide 40\n", "script.txt:1:"},
      {{}, "\n\n1 hold up\r\n2 key \x01\n", "script.txt:4:"},
  };
  for (const auto& c : cases) {
    testing::TempDir folder;
    // A value the start-up would write back as "7": the file must stay untouched.
    WriteAll(folder.Path() / "hisc.txt", " 7\n");
    std::vector<std::string> args = c.Args;
    if (!c.Script.empty()) {
      WriteAll(folder.Path() / "script.txt", c.Script);
      args.insert(args.end(), {"--script", "script.txt"});
    }
    const RunResult r = RunSim(folder.Path(), args);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown + "| " + c.Script);
    EXPECT_EQ(r.Code, 2);
    EXPECT_TRUE(r.Out.empty());
    ASSERT_FALSE(r.Err.empty());
    EXPECT_EQ(r.Err.back(), '\n');
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_NE(r.Err.find(c.Mentions), std::string::npos) << r.Err;
    EXPECT_EQ(ReadAll(folder.Path() / "hisc.txt"), " 7\n");
  }
}

TEST(SimCommandLine, AcceptedScriptForms) {
  // Comments, blank lines, CRLF, tabs, several states, codes and modifiers
  // in any order all parse; the run ends normally.
  const SimRun run({"--frames", "3", "--seed", "4294967295", "--hz", "1000"},
                   "# header\r\n\r\n0\thold up down left right button1 button2 # all\r\n"
                   "0 release up\n1 key 65 ctrl shift alt\n1 key Space\n1 key Enter\n1 key Z\n1 key X\n"
                   "2 stall 0\n9 key Esc\n");
  EXPECT_EQ(run.FrameLines().size(), 3U);
}

TEST(SimTrace, EveryLineHasExactlyTheContractKeys) {
  const SimRun run({"--frames", "40"}, "3 hold right button2\n");
  const std::vector<std::string> frameKeys = {
      "f",       "lag",     "played",   "music", "gs",    "ticks",  "radius", "score",   "level", "mode",
      "mx",      "my",      "dir",      "lastc", "clen",  "ccount", "cscore", "scharge", "sx",    "sy",
      "scolor",  "got",     "cue",      "today", "grand", "bob",    "bobr",   "pp",      "px",    "py",
      "showlag", "flashon", "flashlvl", "board", "vt",    "states", "rand"};
  const std::vector<Json> frames = run.FrameLines();
  ASSERT_EQ(frames.size(), 40U);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Json& line = frames[i];
    ASSERT_EQ(line.Keys, frameKeys);
    EXPECT_EQ(line.Int("f"), static_cast<std::int64_t>(i));
    EXPECT_EQ(line.Array("flashon").size(), 5U);
    EXPECT_EQ(line.Array("flashlvl").size(), 5U);
    EXPECT_EQ(line.Array("vt").size(), 117U);
    const std::string& board = line.Str("board");
    ASSERT_EQ(board.size(), 117U);
    EXPECT_EQ(board.find_first_not_of("0123456789a"), std::string::npos) << board;
    for (const char* flag : {"bobr", "showlag"}) EXPECT_TRUE(line.Int(flag) == 0 || line.Int(flag) == 1);
    for (const std::int64_t on : line.Array("flashon")) EXPECT_TRUE(on == 0 || on == 1);
    EXPECT_GE(line.Int("rand"), 0);
    EXPECT_LE(line.Int("rand"), 4294967295LL);
    const std::string& music = line.Str("music");
    if (!music.empty()) {
      std::istringstream calls(music);
      for (std::string call; std::getline(calls, call, ',');) {
        EXPECT_TRUE(call == "stop" || call == "previous" || call == "play") << music;
      }
    }
  }
  // The first call of all starts the splash through the reset, which stops the music.
  EXPECT_EQ(frames[0].Str("music").substr(0, 4), "stop");
  EXPECT_EQ(frames[0].Int("today"), 3000);
  for (const Json& line : run.Lines) {
    if (line.Has("f")) continue;
    ASSERT_TRUE(line.Has("event"));
    const std::string kind = line.Str("event");
    if (kind == "hiscwrite") {
      EXPECT_EQ(line.Keys, (std::vector<std::string>{"event", "value", "ok"}));
    } else if (kind == "errorbox") {
      EXPECT_EQ(line.Keys, (std::vector<std::string>{"event", "title", "text"}));
    } else {
      EXPECT_EQ(kind, "exit");
      EXPECT_EQ(line.Keys, (std::vector<std::string>{"event"}));
    }
  }
}

TEST(SimTrace, LagCountFollowsTheVirtualClock) {
  {
    // 60 Hz: one presentation per call gives 16 or 17 ms; the first call
    // comes at the moment the timer went on, so it gets the minimum 1.
    const SimRun run({"--frames", "61"}, "40 stall 500\n");
    const std::vector<Json> frames = run.FrameLines();
    ASSERT_EQ(frames.size(), 61U);
    EXPECT_EQ(frames[0].Int("lag"), 1);
    std::int64_t total = 0;
    for (int f = 1; f <= 60; ++f) {
      const std::int64_t lag = frames[static_cast<std::size_t>(f)].Int("lag");
      total += lag;
      if (f == 40) {
        EXPECT_TRUE(lag == 516 || lag == 517) << lag;
      } else if (f < 2 || frames[static_cast<std::size_t>(f - 1)].Int("gs") ==
                              frames[static_cast<std::size_t>(f - 2)].Int("gs")) {
        // (a call that changes the state presents twice, and the next call's lag doubles)
        EXPECT_TRUE(lag == 16 || lag == 17) << "call " << f << ": " << lag;
      }
    }
    // Whole milliseconds never drift: 60 periods of 16666 us plus the stall.
    if (frames[60].Int("gs") == frames[0].Int("gs")) {
      EXPECT_EQ(total, 999 + 500);
    }
  }
  {
    // 1000 Hz: every presentation takes 1 ms. 1 Hz: a whole second.
    const SimRun fast({"--frames", "20", "--hz", "1000"});
    for (const Json& line : fast.FrameLines()) EXPECT_EQ(line.Int("lag"), 1) << line.Int("f");
    const SimRun slow({"--frames", "4", "--hz", "1"});
    const std::vector<Json> frames = slow.FrameLines();
    ASSERT_EQ(frames.size(), 4U);
    EXPECT_EQ(frames[0].Int("lag"), 1);
    for (std::size_t f = 1; f < frames.size(); ++f) EXPECT_EQ(frames[f].Int("lag"), 1000);
  }
}

TEST(SimTrace, LagIsWhatThePlaySectionWasGiven) {
  // The trace's lag against the game's own readout of LagCount (F1 in
  // play): skip the splash, start a normal game, wait for play, stall.
  const SimRun run({"--frames", "420", "--ops", "ops.jsonl"},
                   "6 hold button1\n8 release button1\n120 hold button1\n122 release button1\n"
                   "350 key F1\n360 stall 500\n370 hold right\n");
  const std::vector<Json> frames = run.FrameLines();
  ASSERT_EQ(frames.size(), 420U);
  std::map<std::int64_t, std::string> readout;
  for (const Json& op : ParseLines(ReadAll(run.Folder.Path() / "ops.jsonl"))) {
    if (op.Str("op") == "text" && op.Int("x") == 0 && op.Int("y") == 432) readout[op.Int("f")] = op.Str("text");
  }
  int compared = 0;
  for (const Json& line : frames) {
    if (line.Int("gs") != 5 || line.Int("showlag") != 1) continue;
    ASSERT_EQ(readout.count(line.Int("f")), 1U) << "call " << line.Int("f");
    EXPECT_EQ(readout[line.Int("f")], std::to_string(line.Int("lag"))) << "call " << line.Int("f");
    ++compared;
  }
  EXPECT_GE(compared, 60);
  EXPECT_EQ(frames[360].Int("lag") / 10, 51);  // the stall: 500 ms on top of one period
}

TEST(SimEvents, HighScoreWritesAtStartSwitchAndExit) {
  const SimRun run({"--frames", "6"}, "2 key Up alt\n", "1234");
  // Start-up's write, the switch's write just before call 2, the exit's write.
  std::vector<std::string> order;
  for (const Json& line : run.Lines) order.push_back(line.Has("f") ? std::to_string(line.Int("f")) : line.Str("event"));
  EXPECT_EQ(order,
            (std::vector<std::string>{"hiscwrite", "0", "1", "hiscwrite", "2", "3", "4", "5", "hiscwrite", "exit"}));
  for (const Json& write : Events(run.Lines, "hiscwrite")) {
    EXPECT_EQ(write.Int("value"), 1234);
    EXPECT_TRUE(write.Bool("ok"));
  }
  EXPECT_EQ(ReadAll(run.Folder.Path() / "hisc.txt"), "1234");
  // The display restarts with the timer: the call after the switch counts from then.
  EXPECT_EQ(run.FrameLines()[2].Int("lag"), 1);
}

TEST(SimEvents, FailedFileShowsErrorBoxesAndFailedWrites) {
  // A read-only file: the read works, every write fails, and the run
  // still ends normally.
  testing::TempDir folder;
  std::ofstream(folder.Path() / "hisc.txt") << "7";
  fs::permissions(folder.Path() / "hisc.txt", fs::perms(0444));
  const RunResult r = RunSim(folder.Path(), {"--frames", "3", "--trace", "-"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  const std::vector<Json> lines = ParseLines(r.Out);
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines[0].Has("event"));
  EXPECT_EQ(lines[0].Str("event"), "hiscwrite");
  const std::vector<Json> writes = Events(lines, "hiscwrite");
  ASSERT_EQ(writes.size(), 2U);
  for (const Json& write : writes) {
    EXPECT_FALSE(write.Bool("ok"));
    EXPECT_EQ(write.Int("value"), 7);
  }
  // Each failed write is followed by its error box.
  const std::vector<Json> boxes = Events(lines, "errorbox");
  ASSERT_EQ(boxes.size(), 2U);
  EXPECT_EQ(boxes[0].Str("title"), "Kirruvat V1.00");
  EXPECT_EQ(boxes[0].Str("text"), "ファイルへのアクセスが拒否されました.");
  EXPECT_EQ(lines.back().Str("event"), "exit");
}

TEST(SimEvents, AFileThatCannotBeReadIsNeverWrittenOver) {
  // A folder where the file should be: the read at start-up fails, and
  // the writes that would put 0 there are left out, with no event.
  testing::TempDir folder;
  fs::create_directory(folder.Path() / "hisc.txt");
  std::ofstream(folder.Path() / "keys.txt") << "1 key Up alt\n";
  const RunResult r = RunSim(folder.Path(), {"--frames", "3", "--script", "keys.txt", "--trace", "-"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  const std::vector<Json> lines = ParseLines(r.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].Str("event"), "errorbox");
  EXPECT_EQ(lines[0].Str("text"), "ファイルへのアクセスが拒否されました.");
  EXPECT_EQ(Events(lines, "errorbox").size(), 1U);
  EXPECT_TRUE(Events(lines, "hiscwrite").empty());
  EXPECT_EQ(lines.back().Str("event"), "exit");
}

TEST(SimEvents, EscEndsTheRunThroughTheExitPath) {
  const SimRun run({"--frames", "100"}, "2 key F1\n5 key Esc\n5 key Up alt\n6 key Up alt\n");
  const std::vector<Json> frames = run.FrameLines();
  ASSERT_EQ(frames.size(), 5U);  // calls 0..4; call 5 never runs
  EXPECT_EQ(frames[1].Int("showlag"), 0);
  EXPECT_EQ(frames[4].Int("showlag"), 1);
  // Only start-up's and the exit's writes: nothing after the Esc took effect.
  EXPECT_EQ(Events(run.Lines, "hiscwrite").size(), 2U);
  EXPECT_EQ(run.Lines.back().Str("event"), "exit");
  EXPECT_EQ(run.Lines[run.Lines.size() - 2].Str("event"), "hiscwrite");
}

TEST(SimEvents, LinesAtOrBeyondTheLastFrameNeverTakeEffect) {
  const SimRun run({"--frames", "3"}, "1 key F1\n3 key Up alt\n3 key Esc\n");
  EXPECT_EQ(run.FrameLines().size(), 3U);
  EXPECT_EQ(Events(run.Lines, "hiscwrite").size(), 2U);
  const SimRun none({"--frames", "0"});
  std::vector<std::string> order;
  for (const Json& line : none.Lines) order.push_back(line.Str("event"));
  EXPECT_EQ(order, (std::vector<std::string>{"hiscwrite", "hiscwrite", "exit"}));
}

TEST(SimTrace, SameSeedSameRunOtherSeedOtherRun) {
  const std::vector<std::string> args = {"--frames", "300", "--ops", "ops.jsonl"};
  const std::string script = "0 hold right\n100 key Down alt\n120 release right\n150 stall 70\n";
  const SimRun a(args, script);
  const SimRun b(args, script);
  const SimRun c({"--frames", "300", "--seed", "2", "--ops", "ops.jsonl"}, script);
  EXPECT_EQ(a.Result.Out, b.Result.Out);
  EXPECT_EQ(ReadAll(a.Folder.Path() / "ops.jsonl"), ReadAll(b.Folder.Path() / "ops.jsonl"));
  EXPECT_NE(a.Result.Out, c.Result.Out);
  EXPECT_EQ(c.FrameLines().front().Keys.size(), a.FrameLines().front().Keys.size());
}

TEST(SimTrace, PlayedIsTheCueQueuedByThePreviousCall) {
  const SimRun sound({"--frames", "400"});
  const SimRun silent({"--frames", "400", "--no-sound"});
  // The 400 calls hold the splash's logo cue: queued at call 255, played by 256.
  const std::vector<Json> frames = sound.FrameLines();
  int playedCues = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const std::int64_t played = frames[f].Int("played");
    EXPECT_TRUE(played >= 0 && played <= 7);
    if (played != 0) {
      ASSERT_GT(f, 0U);
      EXPECT_EQ(played, frames[f - 1].Int("cue")) << "call " << f;
      ++playedCues;
    }
    if (f > 0 && frames[f - 1].Int("cue") != 0) {
      EXPECT_EQ(played, frames[f - 1].Int("cue")) << "call " << f;
    }
  }
  EXPECT_GT(playedCues, 0) << "no cue played: the checks above had nothing to check";
  // Without a sound device nothing is ever played, and a queued cue stays queued.
  const std::vector<Json> quiet = silent.FrameLines();
  int queuedCalls = 0;
  for (std::size_t f = 0; f < quiet.size(); ++f) {
    EXPECT_EQ(quiet[f].Int("played"), 0);
    if (f > 0 && quiet[f - 1].Int("cue") != 0) {
      EXPECT_NE(quiet[f].Int("cue"), 0);
      ++queuedCalls;
    }
  }
  EXPECT_GT(queuedCalls, 0) << "no cue queued without a sound device";
}

TEST(SimOps, OperationLinesAndPictures) {
  testing::TempDir folder;
  WriteAll(folder.Path() / "hisc.txt", "0");
  const RunResult r =
      RunSim(folder.Path(), {"--frames", "7", "--ops", "-", "--png", "shots", "--every", "3", "--no-sound"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::map<std::string, std::vector<std::string>> keys = {
      {"fill", {"f", "op"}},
      {"flip", {"f", "op"}},
      {"draw", {"f", "op", "item", "pat", "x", "y"}},
      {"text", {"f", "op", "x", "y", "size", "color", "text"}},
      {"rrect", {"f", "op", "x1", "y1", "x2", "y2", "x3", "y3", "brush"}},
  };
  std::map<std::int64_t, int> flips;
  std::int64_t previous = 0;
  bool first = true;
  for (const Json& line : ParseLines(r.Out)) {
    ASSERT_TRUE(line.Has("op"));
    const std::string op = line.Str("op");
    ASSERT_EQ(keys.count(op), 1U) << op;
    EXPECT_EQ(line.Keys, keys.at(op));
    const std::int64_t f = line.Int("f");
    EXPECT_GE(f, previous);
    // Each call starts with its clear; the display start's clear before call 0 is not a frame operation.
    if (first || f != previous) {
      EXPECT_EQ(op, "fill") << "call " << f;
    }
    first = false;
    previous = f;
    if (op == "flip") ++flips[f];
  }
  EXPECT_EQ(previous, 6);
  // One picture per presentation of calls 0, 3 and 6, named by call and flip.
  std::set<std::string> expected;
  for (const auto& [f, count] : flips) {
    if (f % 3 != 0) continue;
    for (int p = 0; p < count; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "%06lld-%d.png", static_cast<long long>(f), p);
      expected.insert(name);
    }
  }
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(folder.Path() / "shots")) written.insert(entry.path().filename());
  EXPECT_EQ(written, expected);
  ASSERT_FALSE(written.empty());
  const std::string png = ReadAll(folder.Path() / "shots" / *written.begin());
  ASSERT_GT(png.size(), 33U);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR: 640 x 480, 8 bits, RGB.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\xe0", 8));
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 2);
}

// ---------------------------------------------------------------------------
// Golden traces: tests/golden/NAME.args holds the options of a run (its
// script, if any, is NAME.script); NAME.trace and, when present, NAME.ops
// are what the run must write, byte for byte. Every run starts with
// "hisc.txt" holding 0. tests/golden/regenerate.sh rewrites them on purpose.

const fs::path GoldenDir = fs::path(KIRRUVAT_SOURCE_DIR) / "tests" / "golden";

std::vector<std::string> GoldenNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(GoldenDir, ec)) {
    if (entry.path().extension() == ".args") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FirstDifference(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = Lines(expected);
  const std::vector<std::string> got = Lines(actual);
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string a = i < want.size() ? want[i] : "<end>";
    const std::string b = i < got.size() ? got[i] : "<end>";
    if (a != b) return "line " + std::to_string(i + 1) + "\n  expected: " + a + "\n  actual:   " + b;
  }
  return "same lines, different bytes";
}

// One test for all cases, so that a new case is picked up without
// rebuilding the test.
TEST(SimGolden, RunsWriteTheCommittedTraces) {
  const std::vector<std::string> names = GoldenNames();
  EXPECT_FALSE(names.empty()) << "no golden cases in " << GoldenDir;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    testing::TempDir folder;
    WriteAll(folder.Path() / "hisc.txt", "0");
    std::vector<std::string> args;
    std::istringstream words(ReadAll(GoldenDir / (name + ".args")));
    for (std::string word; words >> word;) args.push_back(word);
    if (fs::exists(GoldenDir / (name + ".script"))) {
      args.insert(args.end(), {"--script", (GoldenDir / (name + ".script")).string()});
    }
    const bool withOps = fs::exists(GoldenDir / (name + ".ops"));
    args.insert(args.end(), {"--trace", "trace.jsonl"});
    if (withOps) args.insert(args.end(), {"--ops", "ops.jsonl"});
    const RunResult r = RunSim(folder.Path(), args);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string hint =
        "\n(if the change is meant, run tests/golden/regenerate.sh BUILD_DIR and commit the result)";
    const std::string trace = ReadAll(folder.Path() / "trace.jsonl");
    const std::string golden = ReadAll(GoldenDir / (name + ".trace"));
    EXPECT_TRUE(trace == golden) << name << ".trace: " << FirstDifference(golden, trace) << hint;
    if (withOps) {
      const std::string ops = ReadAll(folder.Path() / "ops.jsonl");
      const std::string goldenOps = ReadAll(GoldenDir / (name + ".ops"));
      EXPECT_TRUE(ops == goldenOps) << name << ".ops: " << FirstDifference(goldenOps, ops) << hint;
    }
  }
}

}  // namespace
}  // namespace kirruvat

namespace kirruvat {
namespace {

// The look settings change what is drawn, never the game: the golden
// round with them on gives the same trace and the same replay bytes, and
// in calm mode the game-over banner, which takes a new random colour in
// every frame, changes colour at most twice a second of frame time.
TEST(SimLook, LookSettingsChangeTheDrawingOnly) {
  const auto run = [](const std::vector<std::string>& look, testing::TempDir& folder) {
    WriteAll(folder.Path() / "hisc.txt", "0");
    fs::create_directory(folder.Path() / "replays");
    // The golden round without the press that leaves its game-over screen.
    std::istringstream golden(ReadAll(GoldenDir / "round.script"));
    std::string script;
    for (std::string line; std::getline(golden, line);) {
      if (line.find("button1") == std::string::npos || std::stoi(line) < 4000) script += line + "\n";
    }
    WriteAll(folder.Path() / "round.script", script);
    std::vector<std::string> args{"--seed",  "2026",        "--frames", "4400",      "--script", "round.script",
                                  "--trace", "trace.jsonl", "--ops",    "ops.jsonl", "--record", "replays"};
    args.insert(args.end(), look.begin(), look.end());
    const RunResult r = RunSim(folder.Path(), args);
    EXPECT_EQ(r.Code, 0) << r.Err;
  };
  testing::TempDir plain, calm, symbols;
  run({}, plain);
  run({"--calm"}, calm);
  run({"--symbols", "--calm"}, symbols);
  const std::string replay = ReadAll(plain.Path() / "replays" / "round-1.kvr");
  EXPECT_GT(replay.size(), 1000U);
  for (const testing::TempDir* other : {&calm, &symbols}) {
    EXPECT_EQ(ReadAll(other->Path() / "trace.jsonl"), ReadAll(plain.Path() / "trace.jsonl"));
    EXPECT_EQ(ReadAll(other->Path() / "replays" / "round-1.kvr"), replay);
  }

  // Frame time from the trace, the banner's colour from the drawing.
  std::map<std::int64_t, std::int64_t> clock;
  std::int64_t now = 0;
  for (const Json& line : ParseLines(ReadAll(plain.Path() / "trace.jsonl"))) {
    if (line.Has("f")) clock[line.Int("f")] = now += line.Int("lag");
  }
  const auto changes = [&clock](const testing::TempDir& folder, std::int64_t& shortest) {
    int count = 0;
    std::int64_t colour = -1, since = 0;
    shortest = 1 << 30;
    for (const Json& op : ParseLines(ReadAll(folder.Path() / "ops.jsonl"))) {
      if (op.Str("op") != "text" || op.Str("text") != "TOLB OVER") continue;
      if (op.Int("color") == colour) continue;
      const std::int64_t at = clock[op.Int("f")];
      if (colour >= 0) shortest = std::min(shortest, at - since);
      colour = op.Int("color");
      since = at;
      ++count;
    }
    return count;
  };
  std::int64_t plainShortest = 0, calmShortest = 0;
  const int plainChanges = changes(plain, plainShortest);
  const int calmChanges = changes(calm, calmShortest);
  EXPECT_GT(plainChanges, 250);  // the banner is up for seconds, a colour a frame
  EXPECT_LT(plainShortest, 20);
  EXPECT_GT(calmChanges, 8);
  EXPECT_GE(calmShortest, 500);
}

}  // namespace
}  // namespace kirruvat
