#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstring>
#include <span>
#include <string>

namespace kirruvat::platform::sdl {

namespace {

// Each copy plays at five eighths of full scale: the fast step pops
// overlap four deep, and at full volume they would clip.
constexpr int CueVolume = MIX_MAX_VOLUME * 5 / 8;
// About 23 ms at 44.1 kHz: a cue starts within a frame or two.
constexpr int MixBufferFrames = 1024;
// Voice lists rarely grow past this; reserving it keeps Play from
// allocating in the usual case.
constexpr std::size_t ReservedVoices = 16;

std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The samples of a WAVE file that already is in the mixer's own format
// (PCM, signed 16-bit little-endian, the output's channels and rate), or
// an empty span for any other file.
std::span<const std::uint8_t> SamplesInOutputFormat(std::span<const std::uint8_t> wave, int frequency) {
  if (SDL_BYTEORDER != SDL_LIL_ENDIAN || wave.size() < 12 || std::memcmp(wave.data(), "RIFF", 4) != 0 ||
      std::memcmp(wave.data() + 8, "WAVE", 4) != 0) {
    return {};
  }
  bool format = false;
  for (std::size_t at = 12; at + 8 <= wave.size();) {
    const std::size_t size = Le(wave, at + 4, 4);
    const std::size_t body = at + 8;
    if (size > wave.size() - body) return {};
    if (std::memcmp(wave.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = Le(wave, body, 2) == 1 && static_cast<int>(Le(wave, body + 2, 2)) == SdlSound::OutputChannels &&
               static_cast<int>(Le(wave, body + 4, 4)) == frequency && Le(wave, body + 14, 2) == 16;
    } else if (std::memcmp(wave.data() + at, "data", 4) == 0) {
      return format ? wave.subspan(body, size) : std::span<const std::uint8_t>{};
    }
    at = body + size + (size & 1);
  }
  return {};
}

}  // namespace

SdlSound::~SdlSound() { Close(); }

bool SdlSound::Open(std::span<const std::span<const std::uint8_t>> recordings) {
  if (IsOpen) return true;
  // No audio driver, or no device the driver can open: the game runs
  // without cues, and nobody is told.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudioDevice(OutputFrequency, AUDIO_S16SYS, OutputChannels, MixBufferFrames, nullptr, 0) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  IsOpen = true;
  int channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&MixFrequency, &format, &channels);

  try {
    Recordings.resize(recordings.size());
    for (std::size_t i = 0; i < recordings.size(); ++i) {
      const std::span<const std::uint8_t> wave = recordings[i];
      const std::string name = "ウェーブ " + std::to_string(i);
      if (wave.empty()) throw SoundError(name + " がありません");
      // Recordings stored in the output format (as the program's own are)
      // play where they lie; others are converted into a copy.
      Mix_Chunk* chunk = nullptr;
      if (const auto samples = SamplesInOutputFormat(wave, MixFrequency); !samples.empty()) {
        // The mixer only reads the samples of a chunk it did not allocate.
        chunk = Mix_QuickLoad_RAW(const_cast<Uint8*>(samples.data()), static_cast<Uint32>(samples.size()));
      } else {
        SDL_RWops* source = SDL_RWFromConstMem(wave.data(), static_cast<int>(wave.size()));
        chunk = source != nullptr ? Mix_LoadWAV_RW(source, 1) : nullptr;
      }
      if (chunk == nullptr) throw SoundError(name + " を読み込めません: " + SDL_GetError());
      Mix_VolumeChunk(chunk, CueVolume);
      Recordings[i].Chunk = chunk;
      Recordings[i].Voices.reserve(ReservedVoices);
    }
  } catch (...) {
    Close();
    throw;
  }

  // One voice per recording to begin with; more join as copies overlap.
  ChannelCount = Mix_AllocateChannels(static_cast<int>(Recordings.size()));
  for (std::size_t i = 0; i < Recordings.size(); ++i) Recordings[i].Voices.push_back(static_cast<int>(i));
  SDL_AddEventWatch(&SdlSound::WatchFocus, this);
  return true;
}

void SdlSound::Play(int item) {
  if (!IsOpen || item < 0 || static_cast<std::size_t>(item) >= Recordings.size()) return;
  Recording& recording = Recordings[static_cast<std::size_t>(item)];
  for (const int voice : recording.Voices) {
    if (Mix_Playing(voice) == 0) {
      Mix_PlayChannel(voice, recording.Chunk, 0);
      return;
    }
  }
  // Every voice sounds: a new one. Growing the mixer's channel table
  // leaves the playing channels alone; it never shrinks.
  const int voice = ChannelCount;
  ChannelCount = Mix_AllocateChannels(ChannelCount + 1);
  if (voice >= ChannelCount) return;
  recording.Voices.push_back(voice);
  Mix_PlayChannel(voice, recording.Chunk, 0);
}

void SdlSound::SetAudible(bool audible) {
  IsAudible = audible;
  // The chunk volume counts at every mix, so sounding copies go quiet
  // (and come back) at once and keep their place.
  for (Recording& recording : Recordings) {
    if (recording.Chunk != nullptr) Mix_VolumeChunk(recording.Chunk, audible ? CueVolume : 0);
  }
}

const std::vector<int>& SdlSound::Voices(int item) const {
  static const std::vector<int> none;
  if (item < 0 || static_cast<std::size_t>(item) >= Recordings.size()) return none;
  return Recordings[static_cast<std::size_t>(item)].Voices;
}

int SdlSound::WatchFocus(void* self, SDL_Event* event) {
  if (event->type == SDL_WINDOWEVENT) {
    auto& sound = *static_cast<SdlSound*>(self);
    if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) sound.SetAudible(true);
    if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) sound.SetAudible(false);
  }
  return 0;
}

void SdlSound::Close() {
  if (!IsOpen) return;
  SDL_DelEventWatch(&SdlSound::WatchFocus, this);
  Mix_HaltChannel(-1);
  for (Recording& recording : Recordings) {
    if (recording.Chunk != nullptr) Mix_FreeChunk(recording.Chunk);
  }
  Recordings.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  ChannelCount = 0;
  IsOpen = false;
  IsAudible = true;
}

}  // namespace kirruvat::platform::sdl
