// Whole frames through the real frame step, each set up as the screen it
// measures, and the presentation of a frame through the SDL layer. The
// ratios to BM_Floor of the same run are what counts.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/sdl/sdl_display.h"
#include "support/headless_game.h"

namespace {

using namespace kirruvat;

// A game past its start-up, whose variables each case sets before every
// frame so that the screen measured stays the same.
// `window`: the window's look (true colour, smoothed text) instead of the
// full-screen one the game starts in.
struct BenchGame {
  explicit BenchGame(bool window = false) : Game(testing::GameOptions{.Seed = 7}) {
    if (window) Game.Form->SwitchDisplayMode();
    Game.Frame();  // reset and first splash frame: caches warm
  }
  void Frame() { Game.Form->DXTimer1Timer(16); }
  core::GameVariables& Vars() { return Game.Game(); }
  testing::HeadlessGame Game;
};

void FillBoard(core::GameVariables& g, core::TRandom& random) {
  for (auto& cell : g.Board) cell = static_cast<std::uint8_t>(random.Random(5) + 1);
  g.Board[core::CellIndex(3, 4)] = 6;  // one panel vanishing
  g.VanishTicks[core::CellIndex(3, 4)] = 15;
}

void SplashFrame(benchmark::State& state, bool window) {
  BenchGame bench(window);
  for (auto _ : state) {
    // Ticks 38: the widest grid whose 121 copies all lie on the surface.
    bench.Vars().GameState = core::gsSplash;
    bench.Vars().Ticks = 38;
    bench.Frame();
  }
}
void BM_SplashFrame(benchmark::State& state) { SplashFrame(state, false); }
BENCHMARK(BM_SplashFrame);
void BM_SplashFrameSmooth(benchmark::State& state) { SplashFrame(state, true); }
BENCHMARK(BM_SplashFrameSmooth);

void BM_TitleFrame(benchmark::State& state) {
  BenchGame bench;
  for (auto _ : state) {
    bench.Vars().GameState = core::gsTitle;
    bench.Vars().Ticks = 400;  // radius 0: the fifth copy is drawn too
    bench.Frame();
  }
}
BENCHMARK(BM_TitleFrame);

void BM_IntroFrame(benchmark::State& state) {
  BenchGame bench;
  FillBoard(bench.Vars(), bench.Game.Form->Rand);
  for (auto& cell : bench.Vars().Board) cell = static_cast<std::uint8_t>(1 + cell % 4);
  for (auto _ : state) {
    bench.Vars().GameState = core::gsBoardIntro;
    bench.Vars().Radius = 300;
    bench.Frame();
  }
}
BENCHMARK(BM_IntroFrame);

void SetUpPlay(core::GameVariables& g) {
  g.GameState = core::gsPlay;
  g.Ticks = 30000;
  g.Mode = 1;
  g.Level = 3;
  g.MonkX = 8 + 48 * 5 + 20;  // between grid points: no grid step
  g.MonkY = 30 + 48 * 4;
  g.MonkDir = core::mdRight;
  g.FlashOn[2] = 1;
  g.FlashLevel[2] = 3;
  g.FlashLevel[4] = 5;
  g.ScrollCharge = 20;
  g.ScrollX = 6 + 48 * 8;
  g.ScrollY = 12 + 48 * 2;
  g.ChainLength = 6;
  g.ChainScore = 18;
  g.PopupPending = 0;
  g.PopupX = 200;
  g.PopupY = 220;
  g.GameOverTicks = 0;
}

void PlayFrame(benchmark::State& state, bool window) {
  BenchGame bench(window);
  FillBoard(bench.Vars(), bench.Game.Form->Rand);
  for (auto _ : state) {
    SetUpPlay(bench.Vars());
    bench.Frame();
  }
}
void BM_PlayFrame(benchmark::State& state) { PlayFrame(state, false); }
BENCHMARK(BM_PlayFrame);
void BM_PlayFrameSmooth(benchmark::State& state) { PlayFrame(state, true); }
BENCHMARK(BM_PlayFrameSmooth);

void BM_GameOverFrame(benchmark::State& state) {
  BenchGame bench;
  FillBoard(bench.Vars(), bench.Game.Form->Rand);
  for (auto _ : state) {
    SetUpPlay(bench.Vars());
    bench.Vars().Ticks = 0;
    bench.Vars().GameOverTicks = 100;
    bench.Vars().Score = 4321;
    bench.Frame();
  }
}
BENCHMARK(BM_GameOverFrame);

// One frame through the SDL layer with the dummy video driver: the upload
// of the frame and the renderer's present, without the pacing wait.
void BM_Present(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  {
    platform::sdl::SdlDisplay display;
    display.Paced = false;
    display.Open(false);
    media::FrameSurface surface;
    surface.Fill();
    for (auto _ : state) display.Present(surface.Data(), media::FrameSurface::Pitch());
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_Present);

}  // namespace
