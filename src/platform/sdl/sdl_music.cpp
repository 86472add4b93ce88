#include "platform/sdl/sdl_music.h"

#include <SDL_mixer.h>
#include <fluidsynth.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "media/tune_file.h"
#include "platform/sdl/sdl_sound.h"

namespace kirruvat::platform::sdl {

namespace {

// FluidSynth's default gain (0.2) leaves a small General MIDI set quiet
// next to the cues.
constexpr double SynthGain = 0.5;
// Once a finished tune's last voice and reverb have died away the
// synthesiser is no longer run; silence is written instead.
constexpr int TailFrames = 3 * SdlSound::OutputFrequency;

// SDL2_mixer and FluidSynth alike would take anything (and wait on a
// pipe, or read a device until memory runs out): only a checked Standard
// MIDI File of a sane size makes it a tune.
std::vector<std::uint8_t> ReadTune(const std::string& path) { return media::ReadTuneFile(path); }

std::string FindSoundFont() {
  for (const char* candidate : SdlMusic::SoundFonts) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && std::ifstream(candidate, std::ios::binary)) {
      return candidate;
    }
  }
  throw MusicError(
      std::string("MIDI 音源の音色ファイルがありません (Debian パッケージ timgm6mb-soundfont を入れてください): ") +
      SdlMusic::SoundFonts[0]);
}

}  // namespace

SdlMusic::~SdlMusic() { Release(); }

void SdlMusic::Open(const std::string& path) {
  std::vector<std::uint8_t> tune = ReadTune(path);
  // The synthesiser with its soundfont is the MIDI device: without one
  // the tune cannot be opened, heard or not.
  if (SoundFontPath.empty()) SoundFontPath = FindSoundFont();
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Tune = std::move(tune);
    Running = false;
    AtEnd = false;
  }
  if (Output.DeviceOpen() && Synth == nullptr) StartSynth();
  if (Synth != nullptr) {
    const std::lock_guard<std::mutex> guard(Lock);
    Rewind();
  }
}

void SdlMusic::StartSynth() {
  // Silence FluidSynth's chatter; errors reach us through return values.
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  Settings = new_fluid_settings();
  if (Settings == nullptr) throw MusicError("MIDI 音源を開始できません");
  fluid_settings_setnum(Settings, "synth.sample-rate", static_cast<double>(Output.Frequency()));
  fluid_settings_setnum(Settings, "synth.gain", SynthGain);
  // The player follows the samples written, so it keeps time with the
  // mixer rather than with the wall clock.
  fluid_settings_setstr(Settings, "player.timing-source", "sample");
  Synth = new_fluid_synth(Settings);
  if (Synth == nullptr) {
    Release();
    throw MusicError("MIDI 音源を開始できません");
  }
  if (fluid_synth_sfload(Synth, SoundFontPath.c_str(), 1) == FLUID_FAILED) {
    const std::string message = "MIDI 音源の音色ファイルを読み込めません: " + SoundFontPath;
    Release();
    throw MusicError(message);
  }
  Mix_HookMusic(&SdlMusic::MixTune, this);
  Hooked = true;
}

void SdlMusic::Settle() { fluid_synth_write_s16(Synth, SettleFrames, Scratch.data(), 0, 2, Scratch.data(), 1, 2); }

void SdlMusic::Rewind() {
  if (Player != nullptr) delete_fluid_player(Player);
  // Notes, controllers, programs and the effect tails of the last play go;
  // the soundfont stays.
  Settle();
  fluid_synth_system_reset(Synth);
  Settle();
  Player = new_fluid_player(Synth);
  if (Player != nullptr) fluid_player_add_mem(Player, Tune.data(), Tune.size());
  QuietFrames = 0;
}

void SdlMusic::Stop() {
  const std::lock_guard<std::mutex> guard(Lock);
  if (Player != nullptr && Running) {
    if (fluid_player_get_status(Player) == FLUID_PLAYER_PLAYING) {
      fluid_player_stop(Player);
    } else {
      AtEnd = true;
    }
    Settle();
    fluid_synth_all_sounds_off(Synth, -1);
  }
  Running = false;
}

void SdlMusic::Previous() {
  const std::lock_guard<std::mutex> guard(Lock);
  if (Synth != nullptr) Rewind();
  Running = false;
  AtEnd = false;
}

void SdlMusic::Play() {
  const std::lock_guard<std::mutex> guard(Lock);
  if (Player != nullptr) {
    const int status = fluid_player_get_status(Player);
    if (AtEnd || (Running && status == FLUID_PLAYER_DONE)) Rewind();
    if (fluid_player_get_status(Player) != FLUID_PLAYER_PLAYING) fluid_player_play(Player);
  }
  Running = true;
  AtEnd = false;
}

bool SdlMusic::Playing() {
  const std::lock_guard<std::mutex> guard(Lock);
  if (!Running) return false;
  return Player == nullptr || fluid_player_get_status(Player) == FLUID_PLAYER_PLAYING;
}

void SdlMusic::MixTune(void* self, std::uint8_t* stream, int length) {
  auto& music = *static_cast<SdlMusic*>(self);
  const int frames = length / (2 * SdlSound::OutputChannels);
  const std::lock_guard<std::mutex> guard(music.Lock);
  bool render = music.Synth != nullptr && music.Running && music.Player != nullptr;
  if (render && fluid_player_get_status(music.Player) != FLUID_PLAYER_PLAYING) {
    // The tune has ended: let its last notes ring out, then rest.
    if (fluid_synth_get_active_voice_count(music.Synth) > 0) {
      music.QuietFrames = 0;
    } else if (music.QuietFrames < TailFrames) {
      music.QuietFrames += frames;
    } else {
      render = false;
    }
  }
  if (render) {
    fluid_synth_write_s16(music.Synth, frames, stream, 0, 2, stream, 1, 2);
  } else {
    std::memset(stream, 0, static_cast<std::size_t>(length));
  }
}

void SdlMusic::Release() {
  // Unhooking waits for a mix in progress, so nothing uses the synthesiser
  // once it returns. Not under Lock: a mix holds the mixer's own lock
  // while it waits for ours.
  if (Hooked && Output.DeviceOpen()) Mix_HookMusic(nullptr, nullptr);
  Hooked = false;
  const std::lock_guard<std::mutex> guard(Lock);
  if (Player != nullptr) delete_fluid_player(Player);
  Player = nullptr;
  if (Synth != nullptr) delete_fluid_synth(Synth);
  Synth = nullptr;
  if (Settings != nullptr) delete_fluid_settings(Settings);
  Settings = nullptr;
}

}  // namespace kirruvat::platform::sdl
