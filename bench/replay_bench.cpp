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

#include "replay/reader.h"
#include "replay/verify.h"
#include "replay/writer.h"
#include "runner.h"
#include "script.h"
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
    if (result.status != replay::VerifyStatus::Ok || result.score != 548) state.SkipWithError(result.message.c_str());
  }
  state.counters["frames/s"] = benchmark::Counter(ReplayFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyGoldenRound)->Unit(benchmark::kMillisecond)->MinTime(2);

// Files made up for their cost, each as large as the ranking takes (1 MiB):
// the golden round's header and start state, then records chosen to make
// the verifier work as hard as the format and its limits allow.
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

// `records` writes the stream after the set-up's own call; it is told how
// many bytes are written so far and stops before the upload limit.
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

// Room left for records, with the end record's 31 bytes kept free.
bool Room(const replay::ReplayWriter& writer, std::size_t record) {
  return writer.Bytes().size() + record + 31 + 16 <= UploadBytes;
}

// The clock that drains the time slowest and still passes every timing
// rule: one call of 601 ms, then 59 of 1 ms (660 ms in every 60 calls, a
// mean of 11 ms).
std::int32_t SlowDrainLag(std::uint32_t frame) { return frame % 60 == 1 ? 601 : 1; }

// Frame calls whose polls hold nothing, with the slow-draining clock.
void FramesToTheEnd(replay::ReplayWriter& w, std::uint32_t polls = 1) {
  for (std::uint32_t f = 1; Room(w, 3 + polls); ++f) {
    w.Frame(SlowDrainLag(f));
    for (std::uint32_t p = 0; p < polls; ++p) w.Poll(0);
  }
}

struct CraftedCase {
  const char* Name;
  std::function<std::vector<std::uint8_t>()> Make;
};

const std::vector<CraftedCase>& CraftedCases() {
  static const std::vector<CraftedCase> cases = {
      {"display switches", [] {
         return Crafted(1, [](replay::ReplayWriter& w) {
           for (std::uint32_t i = 0; i < 2000 && Room(w, 1); ++i) w.KeyCommand(replay::Command::SwitchDisplay);
           FramesToTheEnd(w);
         });
       }},
      {"frame calls, easy", [] { return Crafted(2, [](replay::ReplayWriter& w) { FramesToTheEnd(w); }); }},
      {"frame calls of 8 polls", [] { return Crafted(2, [](replay::ReplayWriter& w) { FramesToTheEnd(w, 8); }); }},
  };
  return cases;
}

void BM_VerifyCrafted(benchmark::State& state) {
  const CraftedCase& c = CraftedCases()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.Name);
  const std::vector<std::uint8_t> file = c.Make();
  std::string message;
  for (auto _ : state) {
    const replay::VerifyResult result = replay::VerifyReplay(file);
    message = std::string(replay::StatusName(result.status)) + ": " + result.message;
  }
  state.SetLabel(std::string(c.Name) + " (" + std::to_string(file.size()) + " bytes) -> " + message);
}
BENCHMARK(BM_VerifyCrafted)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
