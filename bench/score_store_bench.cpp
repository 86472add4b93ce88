// What the save of a new best costs the frame that makes it: the desktop's
// file save (a temporary file flushed, renamed over the old one, the
// folder flushed) and, for comparison, the same value already there (the
// save leaves the file alone), each a rising value in a folder of its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>

#include "platform/posix/file_score_store.h"
#include "support/headless_game.h"

namespace {

using kirruvat::platform::posix::FileScoreStore;

void BM_NewBestSaved(benchmark::State& state) {
  kirruvat::testing::TempDir folder;
  FileScoreStore store(folder.Path() / "hisc.txt");
  std::ofstream(store.Path()) << 0;
  std::int32_t best = 0;
  for (auto _ : state) {
    const auto outcome = store.Write(++best);
    if (!outcome.Ok()) state.SkipWithError("the save failed");
  }
}
BENCHMARK(BM_NewBestSaved)->Unit(benchmark::kMicrosecond);

void BM_SameBestLeftAlone(benchmark::State& state) {
  kirruvat::testing::TempDir folder;
  FileScoreStore store(folder.Path() / "hisc.txt");
  std::ofstream(store.Path()) << 548;
  for (auto _ : state) {
    const auto outcome = store.Write(548);
    if (!outcome.Ok()) state.SkipWithError("the save failed");
  }
}
BENCHMARK(BM_SameBestLeftAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
