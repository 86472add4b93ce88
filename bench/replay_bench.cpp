// The golden round three ways: played through the runner with pixels
// drawn, through the runner without them (as it runs when no pictures are
// asked for), and verified from its replay. Compare frames/s: the
// verifier is meant to be over 20 times the first, the runner without
// pixels over 2.5 times the first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "replay/quiet_platform.h"
#include "replay/reader.h"
#include "replay/verify.h"
#include "replay/writer.h"
#include "runner.h"
#include "script.h"
#include "shell/application.h"
#include "shell/form.h"
#include "support/headless_game.h"

namespace {

using namespace kirruvat;
namespace fs = std::filesystem;

constexpr double RoundFrames = 4200;   // the golden run's frame calls
constexpr double ReplayFrames = 3985;  // of which the round's own

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The golden round's options and script, run in a folder of its own (the
// runner reads and writes hisc.txt in the current one).
struct GoldenRound {
  GoldenRound() {
    Options.Seed = 2026;
    Options.Frames = 4200;
    Script = sim::ParseScript(ReadText(fs::path(KIRRUVAT_SOURCE_DIR) / "tests/golden/round.script")).Commands;
    Home = fs::current_path();
    fs::current_path(Folder.Path());
    std::ofstream("hisc.txt") << "0";
  }
  ~GoldenRound() { fs::current_path(Home); }
  int Run(const sim::Outputs& outputs) {
    std::string error;
    return sim::Run(Options, Script, outputs, error);
  }
  testing::TempDir Folder;
  fs::path Home;
  sim::Options Options;
  std::vector<sim::Command> Script;
};

void BM_RunnerGoldenRound(benchmark::State& state) {
  GoldenRound round;
  sim::Outputs outputs;
  outputs.DrawPixels = state.range(0) != 0;
  // Once untimed: the text face opens and the glyphs are made on first use.
  round.Run(outputs);
  for (auto _ : state) {
    if (round.Run(outputs) != 0) state.SkipWithError("the runner failed");
  }
  state.counters["frames/s"] = benchmark::Counter(RoundFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RunnerGoldenRound)->ArgName("pixels")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_VerifyGoldenRound(benchmark::State& state) {
  GoldenRound round;
  sim::Outputs outputs;
  outputs.RecordDir = ".";
  round.Run(outputs);
  const std::string text = ReadText("round-1.kvr");
  const std::vector<std::uint8_t> file(text.begin(), text.end());
  for (auto _ : state) {
    const replay::VerifyResult result = replay::VerifyReplay(file);
    if (result.Status != replay::VerifyStatus::Ok || result.Score != 548) state.SkipWithError(result.Message.c_str());
  }
  state.counters["frames/s"] = benchmark::Counter(ReplayFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyGoldenRound)->Unit(benchmark::kMillisecond)->MinTime(2);

// Files made up for their cost, each as large as the ranking takes (1 MiB)
// or as large as the limits let it be: the golden round's header and start
// state, then records chosen to make the verifier work as hard as the
// format and its limits allow. The label says what the verifier answered.
constexpr std::size_t UploadBytes = std::size_t{1} << 20;

const std::vector<std::uint8_t>& GoldenReplay() {
  static const std::vector<std::uint8_t> file = [] {
    GoldenRound round;
    sim::Outputs outputs;
    outputs.RecordDir = ".";
    round.Run(outputs);
    const std::string text = ReadText("round-1.kvr");
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return file;
}

// `records` writes the stream after the set-up's own call.
std::vector<std::uint8_t> Crafted(int mode, const std::function<void(replay::ReplayWriter&)>& records) {
  replay::Replay golden;
  std::string error;
  replay::ReadReplay(GoldenReplay(), golden, error);
  replay::StartState start = golden.Start;
  start.Game.Mode = mode;
  replay::ReplayWriter writer(UploadBytes + 4096);
  writer.Begin(golden.Head, start);
  writer.Frame(17);
  records(writer);
  replay::EndRecord end;
  end.Reason = replay::EndReason::Cut;
  writer.Finish(end);
  return {writer.Bytes().begin(), writer.Bytes().end()};
}

// Room for a record of `bytes` before the upload limit, the end kept free.
bool Room(const replay::ReplayWriter& writer, std::size_t bytes) {
  return writer.Bytes().size() + bytes + 31 + 64 <= UploadBytes;
}

// The clock that drains the time slowest and still passes both timing
// rules: one call of 601 ms, then 59 of 1 ms (660 ms in every 60 calls, a
// mean of 11 ms). In easy mode a call drains half its LagCount, rounded
// down: 300 ms of time for 60 calls, so the round lasts longest.
std::int32_t SlowDrainLag(std::uint32_t frame) { return frame % 60 == 1 ? 601 : 1; }

// Frame calls until the limit (or the upload's end), each with `polls`
// polls holding right only (the game polls once at a grid point; a button
// held would leave the game-over screen before its 3600 calls).
void FramesToTheLimit(replay::ReplayWriter& w, std::uint32_t polls = 1, std::uint32_t limit = replay::MaxFrames) {
  for (std::uint32_t f = 1; w.Frames() < limit && Room(w, 3 + 2 * polls); ++f) {
    w.Frame(SlowDrainLag(f));
    for (std::uint32_t p = 0; p < polls; ++p) w.Poll(0b1000);
  }
}

struct CraftedCase {
  const char* Name;
  std::function<std::vector<std::uint8_t>()> Make;
};

const std::vector<CraftedCase>& CraftedCases() {
  static const std::vector<CraftedCase> cases = {
      {"display switches, all the file",
       [] {
         return Crafted(2, [](replay::ReplayWriter& w) {
           while (Room(w, 8)) w.KeyCommand(replay::Command::SwitchDisplay);
           FramesToTheLimit(w);
         });
       }},
      {"display switches at the limit, one before each call",
       [] {
         return Crafted(2, [](replay::ReplayWriter& w) {
           for (std::uint32_t i = 0; i < replay::MaxDisplaySwitches; ++i) {
             w.KeyCommand(replay::Command::SwitchDisplay);
             w.Frame(SlowDrainLag(i + 1));
             w.Poll(0);
           }
           FramesToTheLimit(w);
         });
       }},
      {"key commands at the limit",
       [] {
         return Crafted(2, [](replay::ReplayWriter& w) {
           for (std::uint32_t i = 0; i < replay::MaxKeyCommands; ++i) {
             w.KeyCommand(i % 20 == 0 ? replay::Command::SwitchDisplay : replay::Command::ToggleLag);
             if (i % 10 == 9) w.Frame(SlowDrainLag(i / 10 + 1));
           }
           FramesToTheLimit(w);
         });
       }},
      {"frame calls at the limit, easy",
       [] { return Crafted(2, [](replay::ReplayWriter& w) { FramesToTheLimit(w); }); }},
      {"frame calls, all the file",
       [] { return Crafted(2, [](replay::ReplayWriter& w) { FramesToTheLimit(w, 0, UINT32_MAX); }); }},
      {"frame calls of 8 polls at the limit",
       [] { return Crafted(2, [](replay::ReplayWriter& w) { FramesToTheLimit(w, 8); }); }},
      {"an undrawn run after every call",
       [] {
         return Crafted(2, [](replay::ReplayWriter& w) {
           for (std::uint32_t f = 1; w.Frames() < replay::MaxFrames && Room(w, 8); ++f) {
             w.Frame(SlowDrainLag(f));
             w.Poll(0);
             w.Undrawn();
           }
         });
       }},
      {"a 1 ms clock and one long stall",
       [] {
         return Crafted(2, [](replay::ReplayWriter& w) {
           w.Frame(1'000'000);
           for (std::uint32_t f = 0; w.Frames() < replay::MaxFrames && Room(w, 3); ++f) {
             w.Frame(1);
             w.Poll(0);
           }
         });
       }},
  };
  return cases;
}

void BM_VerifyCrafted(benchmark::State& state) {
  const CraftedCase& c = CraftedCases()[static_cast<std::size_t>(state.range(0))];
  const std::vector<std::uint8_t> file = c.Make();
  replay::VerifyResult result;
  for (auto _ : state) result = replay::VerifyReplay(file);
  const std::string calls = result.ClaimKnown ? ", " + std::to_string(result.Frames) + " calls" : "";
  state.SetLabel(std::string(c.Name) + ", " + std::to_string(file.size()) + " bytes" + calls + ": " +
                 replay::StatusName(result.Status) + " " + result.Message.substr(0, 60));
}
BENCHMARK(BM_VerifyCrafted)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The verifier's game, as VerifyReplay builds it.
struct VerifierGame {
  VerifierGame() {
    Form.DXDraw1.SetPixelWork(false);
    Form.DXDraw1.FullScreen = false;
    Application.ShowMainForm(Form);
  }
  replay::QuietPlatform Platform{true};
  shell::TApplication Application{Platform.Bundle};
  shell::FormSettings Settings = [] {
    shell::FormSettings s;
    s.Randomize = [] { return 0U; };
    return s;
  }();
  shell::TForm1 Form{Platform.Bundle, Application, Settings};
};

// One display switch (Alt+Up) without pixel work, and with it for
// comparison (what every switch cost the verifier before).
void BM_VerifierDisplaySwitch(benchmark::State& state) {
  VerifierGame game;
  game.Form.DXDraw1.SetPixelWork(state.range(0) != 0);
  for (auto _ : state) game.Form.SwitchDisplayMode();
}
BENCHMARK(BM_VerifierDisplaySwitch)->ArgName("pixels")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The dearest frame calls a round can have, as many as a file may hold:
// the verifier's own game (no pixels, full-screen colours after a display
// switch), in play at level 10 with the lag readout, a chain pop-up in a
// fresh random colour every call, the scroll shown, panels vanishing and
// the time kept from running out (which only eye chains could do in a
// round). No crafted file can keep the verifier busier for longer.
void BM_VerifierDearestCalls(benchmark::State& state) {
  VerifierGame game;
  shell::TForm1& form = game.Form;
  replay::QuietPlatform& platform = game.Platform;
  form.SwitchDisplayMode();
  core::GameVariables& g = form.Game;
  g.GameState = core::gsPlay;
  g.Mode = 1;
  g.Level = 10;
  g.ShowLag = true;
  g.MonkX = 8;
  g.MonkY = 48;
  g.MonkDir = core::mdRight;
  for (std::size_t i = 0; i < g.Board.size(); ++i) g.Board[i] = static_cast<std::uint8_t>(1 + i % 10);
  replay::Record polls;
  polls.Type = replay::Record::Kind::Frame;
  polls.PollCount = 1;
  polls.Polls[0] = 0b1000;  // right
  for (auto _ : state) {
    for (std::uint32_t call = 0; call < replay::MaxFrames; ++call) {
      g.Ticks = 60000;
      g.ChainLength = 5;
      g.PopupPending = 1;
      g.ScrollCharge = 25;
      if (g.ScrollY == 0) g.ScrollY = 60;
      if (g.GameState != core::gsPlay) g.GameState = core::gsPlay;
      platform.Input.Expect(polls);
      form.DXTimer1Timer(17);
    }
  }
  state.counters["calls"] = replay::MaxFrames;
}
BENCHMARK(BM_VerifierDearestCalls)->Unit(benchmark::kMillisecond);

}  // namespace
