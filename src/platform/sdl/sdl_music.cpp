#include "platform/sdl/sdl_music.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "media/tune_file.h"
#include "platform/sdl/fluid_library.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/sound_font_subset.h"

namespace kirruvat::platform::sdl {

namespace {

// FluidSynth's default gain (0.2) leaves a small General MIDI set quiet
// next to the cues.
constexpr double SynthGain = 0.5;
// Once a finished tune's last voice and reverb have died away the
// synthesiser is no longer run; silence is written instead.
constexpr int TailFrames = 3 * SdlSound::OutputFrequency;
// A fade normally ends within two mix buffers; should the output stand
// still, the tune is cut rather than waited for.
constexpr auto FadeWaitLimit = std::chrono::milliseconds(250);

// FluidSynth would take anything (and wait on a
// pipe, or read a device until memory runs out): only a checked Standard
// MIDI File of a sane size makes it a tune.
std::vector<std::uint8_t> ReadTune(const std::string& path) { return media::ReadTuneFile(path); }

std::string FindSoundFont() {
  // Only looked at here; the synthesiser opens the file itself, once.
  for (const char* candidate : SdlMusic::SoundFonts) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && access(candidate, R_OK) == 0) return candidate;
  }
  throw MusicError(
      std::string("MIDI 音源の音色ファイルがありません (Debian パッケージ timgm6mb-soundfont を入れてください): ") +
      SdlMusic::SoundFonts[0]);
}

// Whether a subset made for `made` holds everything `wanted` plays.
bool Covers(const PresetKeys& made, const PresetKeys& wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&](const auto& preset) {
    const auto found = made.find(preset.first);
    return found != made.end() && (preset.second & ~found->second).none();
  });
}

// Debian's FluidSynth loads a soundfont's samples in an OpenMP parallel
// loop. For a small soundfont the team of threads costs far more than it
// saves (on 16 cores the load took more than twice as long as on one, the
// threads spinning on afterwards), so the load runs on this thread alone.
// A FluidSynth built without OpenMP has no such function, and nothing
// needs doing.
void LoadOnOneThread(const FluidLibrary& fluid) {
  if (fluid.omp_set_num_threads != nullptr) fluid.omp_set_num_threads(1);
}

}  // namespace

SdlMusic::~SdlMusic() {
  if (Loader.joinable()) Loader.join();
  Release();
}

void SdlMusic::Open(const std::string& path) {
  std::vector<std::uint8_t> tune = ReadTune(path);
  // The synthesiser with its soundfont is the MIDI device: without one
  // the tune cannot be opened, heard or not.
  if (SoundFontPath.empty()) SoundFontPath = FindSoundFont();
  Ready();
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Tune = std::move(tune);
    Running = false;
    AtEnd = false;
  }
  if (Output.DeviceOpen() && Synth == nullptr && !SynthTried) {
    // The synthesiser is built and the soundfont read beside the first
    // frames: nothing needs it before the title screen, seconds later.
    SynthTried = true;
    Loader = std::thread([this] {
      try {
        StartSynth();
      } catch (const std::exception& e) {
        LoadError = e.what();
      }
    });
    return;
  }
  if (Synth != nullptr) {
    const std::lock_guard<std::mutex> guard(Lock);
    // A new tune may want presets the loaded subset lacks: the whole
    // soundfont is loaded over it (and picked first from then on).
    if (!SubsetFor.empty() && !Covers(SubsetFor, TuneKeys(Tune))) {
      if (Fluid->fluid_synth_sfload(Synth, SoundFontPath.c_str(), 1) != FLUID_FAILED) SubsetFor.clear();
    }
    Rewind();
  }
}

void SdlMusic::Ready() {
  if (!Loader.joinable()) return;
  Loader.join();
  if (Synth == nullptr) {
    // FluidSynth or the soundfont could not be loaded: said once, here,
    // where the tune is first wanted (as an open that failed would have
    // said it at start-up); after that the tune stays silent, like any
    // other device error after the open.
    if (!LoadError.empty()) throw MusicError(std::exchange(LoadError, std::string()));
    return;
  }
  Output.SetMusic(&SdlMusic::MixTune, this);
  Hooked = true;
  const std::lock_guard<std::mutex> guard(Lock);
  Rewind();
}

void SdlMusic::StartSynth() {
  Fluid = &sdl::Fluid();
  // Silence FluidSynth's chatter; errors reach us through return values.
  Fluid->fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  Fluid->fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  Fluid->fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  // The mixer plays the synthesiser's output: none of FluidSynth's own
  // audio back-ends is set up (an empty list registers none).
  static const char* NoAudioDrivers[] = {nullptr};
  Fluid->fluid_audio_driver_register(NoAudioDrivers);
  Settings = Fluid->new_fluid_settings();
  if (Settings == nullptr) throw MusicError("MIDI 音源を開始できません");
  Fluid->fluid_settings_setnum(Settings, "synth.sample-rate", static_cast<double>(Output.Frequency()));
  Fluid->fluid_settings_setnum(Settings, "synth.gain", SynthGain);
  // Only the samples of the instruments the tune plays are read, and they
  // stay in memory (pinned below), so no rewind or program change ever
  // reads the soundfont again; the rest of the General MIDI set is never
  // loaded. The tune needs a fraction of the default 256 voices, and sets
  // no chorus.
  Fluid->fluid_settings_setint(Settings, "synth.dynamic-sample-loading", 1);
  Fluid->fluid_settings_setint(Settings, "synth.polyphony", 64);
  Fluid->fluid_settings_setint(Settings, "synth.chorus.active", 0);
  // The player follows the samples written, so it keeps time with the
  // mixer rather than with the wall clock.
  Fluid->fluid_settings_setstr(Settings, "player.timing-source", "sample");
  FadeFrames = Output.Frequency() * FadeMilliseconds / 1000;
  Synth = Fluid->new_fluid_synth(Settings);
  if (Synth == nullptr) {
    Release();
    throw MusicError("MIDI 音源を開始できません");
  }
  LoadOnOneThread(*Fluid);
  // Only the presets the tune can pick are loaded, from a subset of the
  // soundfont served through a loader of its own; a soundfont the subset
  // cannot be made of (or that FluidSynth will not take so) is loaded
  // whole, by FluidSynth's own loaders.
  const PresetKeys wanted = TuneKeys(Tune);
  int font = FLUID_FAILED;
  if (std::shared_ptr<const SoundFontSubset> subset = SoundFontSubset::Make(SoundFontPath, wanted)) {
    if (fluid_sfloader_t* loader = NewSubsetLoader(*Fluid, Settings); loader != nullptr) {
      Fluid->fluid_synth_add_sfloader(Synth, loader);
      SubsetName = ShareSubset(std::move(subset));
      font = Fluid->fluid_synth_sfload(Synth, SubsetName.c_str(), 1);
      if (font != FLUID_FAILED) SubsetFor = wanted;
    }
  }
  if (font == FLUID_FAILED) font = Fluid->fluid_synth_sfload(Synth, SoundFontPath.c_str(), 1);
  if (font == FLUID_FAILED) {
    const std::string message = "MIDI 音源の音色ファイルを読み込めません: " + SoundFontPath;
    Release();
    throw MusicError(message);
  }
  // A preset the soundfont lacks is played by FluidSynth's fallback.
  for (const auto& [preset, keys] : wanted) Fluid->fluid_synth_pin_preset(Synth, font, preset.first, preset.second);
}

void SdlMusic::Settle() {
  Fluid->fluid_synth_write_s16(Synth, SettleFrames, Scratch.data(), 0, 2, Scratch.data(), 1, 2);
}

void SdlMusic::Rewind() {
  if (Player != nullptr) Fluid->delete_fluid_player(Player);
  // Notes, controllers, programs and the effect tails of the last play go;
  // the soundfont stays.
  Settle();
  Fluid->fluid_synth_system_reset(Synth);
  Settle();
  Player = Fluid->new_fluid_player(Synth);
  if (Player != nullptr) Fluid->fluid_player_add_mem(Player, Tune.data(), Tune.size());
  QuietFrames = 0;
  FadeLeft = 0;
}

void SdlMusic::Stop() {
  const std::lock_guard<std::mutex> guard(Lock);
  if (Player != nullptr && Running) {
    // A finished tune may still ring out: that fades too, and the next
    // Play starts it over.
    if (Fluid->fluid_player_get_status(Player) != FLUID_PLAYER_PLAYING) AtEnd = true;
    FadeLeft = FadeFrames;
  }
  Running = false;
}

void SdlMusic::Fade(std::int16_t* samples, int frames) {
  // The gain falls along a parabola: steeply at first, then gently into
  // silence, so the last steps are far below anything audible.
  const long long whole = static_cast<long long>(FadeFrames) * FadeFrames;
  for (int i = 0; i < frames; ++i) {
    const long long left = std::max(FadeLeft - i, 0);
    for (int c = 0; c < SdlSound::OutputChannels; ++c) {
      std::int16_t& sample = samples[i * SdlSound::OutputChannels + c];
      sample = static_cast<std::int16_t>(sample * left * left / whole);
    }
  }
  FadeLeft = std::max(FadeLeft - frames, 0);
  if (FadeLeft == 0) EndFade();
}

void SdlMusic::EndFade() {
  FadeLeft = 0;
  if (Fluid->fluid_player_get_status(Player) == FLUID_PLAYER_PLAYING) Fluid->fluid_player_stop(Player);
  // Every note is let go, then what still rings is silenced; the output
  // is already silent, so neither can be heard.
  Settle();
  Fluid->fluid_synth_all_notes_off(Synth, -1);
  Fluid->fluid_synth_all_sounds_off(Synth, -1);
  FadeDone.notify_all();
}

void SdlMusic::AwaitFade(std::unique_lock<std::mutex>& guard) {
  if (FadeLeft == 0) return;
  if (!FadeDone.wait_for(guard, FadeWaitLimit, [this] { return FadeLeft == 0; })) EndFade();
}

void SdlMusic::Previous() {
  Ready();
  std::unique_lock<std::mutex> guard(Lock);
  AwaitFade(guard);
  if (Synth != nullptr) Rewind();
  Running = false;
  AtEnd = false;
}

void SdlMusic::Play() {
  Ready();
  std::unique_lock<std::mutex> guard(Lock);
  AwaitFade(guard);
  if (Player != nullptr) {
    const int status = Fluid->fluid_player_get_status(Player);
    if (AtEnd || (Running && status == FLUID_PLAYER_DONE)) Rewind();
    if (Fluid->fluid_player_get_status(Player) != FLUID_PLAYER_PLAYING) Fluid->fluid_player_play(Player);
  }
  Running = true;
  AtEnd = false;
}

bool SdlMusic::Playing() {
  const std::lock_guard<std::mutex> guard(Lock);
  if (!Running) return false;
  return Player == nullptr || Fluid->fluid_player_get_status(Player) == FLUID_PLAYER_PLAYING;
}

void SdlMusic::MixTune(void* self, std::int16_t* samples, int frames) {
  auto& music = *static_cast<SdlMusic*>(self);
  const std::lock_guard<std::mutex> guard(music.Lock);
  const bool fading = music.FadeLeft > 0;
  bool render = music.Synth != nullptr && music.Player != nullptr && (music.Running || fading);
  if (render && !fading && music.Fluid->fluid_player_get_status(music.Player) != FLUID_PLAYER_PLAYING) {
    // The tune has ended: let its last notes ring out, then rest.
    if (music.Fluid->fluid_synth_get_active_voice_count(music.Synth) > 0) {
      music.QuietFrames = 0;
    } else if (music.QuietFrames < TailFrames) {
      music.QuietFrames += frames;
    } else {
      render = false;
    }
  }
  if (render) {
    music.Fluid->fluid_synth_write_s16(music.Synth, frames, samples, 0, 2, samples, 1, 2);
    if (fading) music.Fade(samples, frames);
    if (music.PlayerVolume != 100) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * SdlSound::OutputChannels; ++i) {
        samples[i] = static_cast<std::int16_t>(samples[i] * music.PlayerVolume / 100);
      }
    }
  } else {
    std::fill_n(samples, static_cast<std::size_t>(frames) * SdlSound::OutputChannels, std::int16_t{0});
  }
}

void SdlMusic::SetVolume(int percent) {
  const std::lock_guard<std::mutex> guard(Lock);
  PlayerVolume = std::clamp(percent, 0, 100);
}

void SdlMusic::Release() {
  // Unhooking waits for a mix in progress, so nothing uses the synthesiser
  // once it returns. Not under Lock: a mix holds the mixer's own lock
  // while it waits for ours.
  if (Hooked) Output.SetMusic(nullptr, nullptr);
  Hooked = false;
  if (Fluid == nullptr) return;
  const std::lock_guard<std::mutex> guard(Lock);
  if (Player != nullptr) Fluid->delete_fluid_player(Player);
  Player = nullptr;
  if (Synth != nullptr) Fluid->delete_fluid_synth(Synth);
  Synth = nullptr;
  if (Settings != nullptr) Fluid->delete_fluid_settings(Settings);
  Settings = nullptr;
  if (!SubsetName.empty()) ForgetSubset(SubsetName);
  SubsetName.clear();
  SubsetFor.clear();
}

}  // namespace kirruvat::platform::sdl
