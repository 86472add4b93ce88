// The golden round three ways: played through the runner with pixels
// drawn, through the runner without them (as it runs when no pictures are
// asked for), and verified from its replay. Compare frames/s: the
// verifier is meant to be over 20 times the first, the runner without
// pixels over 2.5 times the first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "replay/verify.h"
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

}  // namespace
