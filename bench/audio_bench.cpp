// The sound calls a frame step makes, timed one call at a time while the
// mixer plays in its own thread: the tune's Stop (every gsReset and round
// set-up), Previous then Play (the title's first step), and a cue's Play
// (the dispatch). Opening the sound and the tune is start-up cost, timed
// apart. The audio goes to SDL's dummy driver, which keeps real time.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "media/cues.h"
#include "platform/sdl/sdl_music.h"
#include "platform/sdl/sdl_sound.h"

namespace {

using namespace kirruvat;
using Clock = std::chrono::steady_clock;

// The committed tune, found from this file's place in the source tree.
const std::string TunePath =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / "tune" / "4thmix.MID").string();

// Start-up: the mixer with the seven recordings, then the synthesiser
// with its soundfont and the tune. Runs before the shared pair below
// exists, so the two never hold the mixer at once.
void BM_OpenSoundAndTune(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  for (auto _ : state) {
    const auto start = Clock::now();
    auto sound = std::make_unique<platform::sdl::SdlSound>();
    sound->Open(media::StoredRecordings());
    const auto soundReady = Clock::now();
    auto music = std::make_unique<platform::sdl::SdlMusic>(*sound);
    music->Open(TunePath);
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    state.counters["sound_ms"] = std::chrono::duration<double, std::milli>(soundReady - start).count();
    state.counters["tune_ms"] = std::chrono::duration<double, std::milli>(end - soundReady).count();
    music.reset();
    sound.reset();
  }
}
BENCHMARK(BM_OpenSoundAndTune)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Sound and tune opened once for all cases.
struct Audio {
  Audio() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Opened = Sound.Open(media::StoredRecordings());
    Music.Open(TunePath);
  }
  platform::sdl::SdlSound Sound;
  platform::sdl::SdlMusic Music{Sound};
  bool Opened = false;
};

Audio& Shared() {
  static Audio audio;
  return audio;
}

// Times `call` alone, after `before`; the slowest call is reported too,
// since a call that waits for the mixer's lock waits for one mix at most.
template <typename Before, typename Call>
void Timed(benchmark::State& state, Before before, Call call) {
  double slowest = 0.0;
  for (auto _ : state) {
    before();
    const auto start = Clock::now();
    call();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    slowest = std::max(slowest, seconds);
  }
  state.counters["max_us"] = slowest * 1e6;
}

void BM_MusicStop(benchmark::State& state) {
  Audio& a = Shared();
  if (!a.Opened) state.SkipWithError("no audio output");
  Timed(
      state,
      [&] {
        a.Music.Play();
        SDL_Delay(3);  // let the mixer render some of it
      },
      [&] { a.Music.Stop(); });
}
BENCHMARK(BM_MusicStop)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_MusicPrevious(benchmark::State& state) {
  Audio& a = Shared();
  if (!a.Opened) state.SkipWithError("no audio output");
  Timed(
      state,
      [&] {
        a.Music.Play();
        SDL_Delay(3);
        a.Music.Stop();
      },
      [&] { a.Music.Previous(); });
}
BENCHMARK(BM_MusicPrevious)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_MusicPlay(benchmark::State& state) {
  Audio& a = Shared();
  if (!a.Opened) state.SkipWithError("no audio output");
  Timed(
      state,
      [&] {
        a.Music.Stop();
        a.Music.Previous();
        SDL_Delay(1);
      },
      [&] { a.Music.Play(); });
}
BENCHMARK(BM_MusicPlay)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// The title's first frame step: rewind and start while the tune plays.
void BM_MusicPreviousPlay(benchmark::State& state) {
  Audio& a = Shared();
  if (!a.Opened) state.SkipWithError("no audio output");
  Timed(
      state, [&] { SDL_Delay(3); },
      [&] {
        a.Music.Previous();
        a.Music.Play();
      });
  a.Music.Stop();
}
BENCHMARK(BM_MusicPreviousPlay)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// A step pop onto a free voice.
void BM_CuePlay(benchmark::State& state) {
  Audio& a = Shared();
  if (!a.Opened) state.SkipWithError("no audio output");
  Timed(
      state, [&] { a.Sound.StopAll(); }, [&] { a.Sound.Play(4); });
}
BENCHMARK(BM_CuePlay)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
