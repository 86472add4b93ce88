#include "platform/sdl/sdl_sound.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

namespace kirruvat::platform::sdl {

namespace {

// About 23 ms at 44.1 kHz: a cue starts within a frame or two.
constexpr int MixBufferFrames = 1024;
constexpr std::size_t FrameBytes = 2 * SdlSound::OutputChannels;
// Voice lists rarely grow past these; reserving them keeps Play from
// allocating in the usual case.
constexpr std::size_t ReservedVoices = 16;
constexpr std::size_t ReservedVoiceTable = 64;

std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The samples of a WAVE file that already is in the output format (PCM,
// signed 16-bit little-endian, the output's channels and rate), or an
// empty span for any other file.
std::span<const std::uint8_t> SamplesInOutputFormat(std::span<const std::uint8_t> wave) {
  if (wave.size() < 12 || std::memcmp(wave.data(), "RIFF", 4) != 0 || std::memcmp(wave.data() + 8, "WAVE", 4) != 0) {
    return {};
  }
  bool format = false;
  for (std::size_t at = 12; at + 8 <= wave.size();) {
    const std::size_t size = Le(wave, at + 4, 4);
    const std::size_t body = at + 8;
    if (size > wave.size() - body) return {};
    if (std::memcmp(wave.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = Le(wave, body, 2) == 1 && static_cast<int>(Le(wave, body + 2, 2)) == SdlSound::OutputChannels &&
               static_cast<int>(Le(wave, body + 4, 4)) == SdlSound::OutputFrequency && Le(wave, body + 14, 2) == 16;
    } else if (std::memcmp(wave.data() + at, "data", 4) == 0) {
      return format ? wave.subspan(body, size - size % FrameBytes) : std::span<const std::uint8_t>{};
    }
    at = body + size + (size & 1);
  }
  return {};
}

// Any other WAVE file SDL reads, converted to the output format; false
// when SDL cannot read or convert it.
bool ConvertToOutputFormat(std::span<const std::uint8_t> wave, std::vector<std::uint8_t>& out) {
  SDL_RWops* source = SDL_RWFromConstMem(wave.data(), static_cast<int>(wave.size()));
  if (source == nullptr) return false;
  SDL_AudioSpec wavFormat{};
  Uint8* samples = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV_RW(source, 1, &wavFormat, &samples, &length) == nullptr) return false;
  SDL_AudioCVT cvt{};
  if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_S16LSB,
                        SdlSound::OutputChannels, SdlSound::OutputFrequency) < 0) {
    SDL_FreeWAV(samples);
    return false;
  }
  out.assign(static_cast<std::size_t>(length) * static_cast<std::size_t>(std::max(cvt.len_mult, 1)), 0);
  std::memcpy(out.data(), samples, length);
  SDL_FreeWAV(samples);
  cvt.buf = out.data();
  cvt.len = static_cast<int>(length);
  if (cvt.needed != 0 && SDL_ConvertAudio(&cvt) != 0) return false;
  const auto bytes = static_cast<std::size_t>(cvt.needed != 0 ? cvt.len_cvt : cvt.len);
  out.resize(bytes - bytes % FrameBytes);
  return true;
}

// One stored sample: signed 16-bit little-endian.
std::int32_t Sample(const std::uint8_t* at) { return static_cast<std::int16_t>(at[0] | (at[1] << 8)); }

}  // namespace

SdlSound::~SdlSound() { Close(); }

bool SdlSound::Open(std::span<const std::span<const std::uint8_t>> recordings) {
  if (Device != 0) return true;
  // No audio driver, or no device the driver can open: the game runs
  // without cues, and nobody is told.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted{};
  wanted.freq = OutputFrequency;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = OutputChannels;
  wanted.samples = MixBufferFrames;
  wanted.callback = &SdlSound::Mix;
  wanted.userdata = this;
  // SDL converts to whatever the device really takes; the mix always
  // sees its own format.
  SDL_AudioSpec obtained{};
  Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (Device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  try {
    Prepare(recordings);
  } catch (...) {
    Close();
    throw;
  }
  SDL_AddEventWatch(&SdlSound::WatchFocus, this);
  SDL_PauseAudioDevice(Device, 0);
  return true;
}

void SdlSound::Prepare(std::span<const std::span<const std::uint8_t>> recordings) {
  Recordings.resize(recordings.size());
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    const std::span<const std::uint8_t> wave = recordings[i];
    const std::string name = "ウェーブ " + std::to_string(i);
    if (wave.empty()) throw SoundError(name + " がありません");
    Recording& recording = Recordings[i];
    // Recordings stored in the output format (as the program's own are)
    // play where they lie; others are converted into a copy.
    recording.Samples = SamplesInOutputFormat(wave);
    if (recording.Samples.empty()) {
      if (!ConvertToOutputFormat(wave, recording.Converted)) {
        throw SoundError(name + " を読み込めません: " + SDL_GetError());
      }
      recording.Samples = recording.Converted;
    }
    recording.Voices.reserve(ReservedVoices);
  }
  // One voice per recording to begin with; more join as copies overlap.
  VoiceTable.reserve(ReservedVoiceTable);
  for (std::size_t i = 0; i < Recordings.size(); ++i) {
    VoiceTable.push_back({static_cast<int>(i), 0, false});
    Recordings[i].Voices.push_back(static_cast<int>(i));
  }
  Sum.assign(static_cast<std::size_t>(MixBufferFrames) * OutputChannels, 0);
}

void SdlSound::Play(int item) {
  if (Device == 0 || item < 0 || static_cast<std::size_t>(item) >= Recordings.size()) return;
  Recording& recording = Recordings[static_cast<std::size_t>(item)];
  SDL_LockAudioDevice(Device);
  int chosen = -1;
  for (const int voice : recording.Voices) {
    if (!VoiceTable[static_cast<std::size_t>(voice)].Sounding) {
      chosen = voice;
      break;
    }
  }
  if (chosen < 0) {
    // Every voice sounds: a new one, appended; the others play on.
    chosen = static_cast<int>(VoiceTable.size());
    VoiceTable.push_back({item, 0, false});
    recording.Voices.push_back(chosen);
  }
  Voice& voice = VoiceTable[static_cast<std::size_t>(chosen)];
  voice.Frame = 0;
  voice.Sounding = !recording.Samples.empty();
  SDL_UnlockAudioDevice(Device);
}

void SdlSound::Mix(void* self, std::uint8_t* stream, int length) {
  auto& sound = *static_cast<SdlSound*>(self);
  const auto frames = static_cast<std::size_t>(length) / FrameBytes;
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  if (sound.Music != nullptr) {
    sound.Music(sound.MusicSelf, out, static_cast<int>(frames));
  } else {
    std::memset(stream, 0, static_cast<std::size_t>(length));
  }
  // In pieces of the block size asked for, which SDL normally keeps to.
  const std::size_t piece = sound.Sum.size() / OutputChannels;
  for (std::size_t done = 0; done < frames && piece > 0; done += piece) {
    sound.MixVoices(out + done * OutputChannels, std::min(piece, frames - done));
  }
  if (sound.After != nullptr) sound.After(sound.AfterSelf, stream, length);
}

void SdlSound::MixVoices(std::int16_t* out, std::size_t frames) {
  const std::size_t samples = frames * OutputChannels;
  std::fill_n(Sum.begin(), samples, 0);
  bool any = false;
  const std::int32_t volume =
      Volume.load(std::memory_order_relaxed) * PlayerVolume.load(std::memory_order_relaxed) / 100;
  for (Voice& voice : VoiceTable) {
    if (!voice.Sounding) continue;
    const std::span<const std::uint8_t> from = Recordings[static_cast<std::size_t>(voice.Item)].Samples;
    const std::size_t total = from.size() / FrameBytes;
    const std::size_t count = std::min(frames, total - voice.Frame);
    const std::uint8_t* at = from.data() + voice.Frame * FrameBytes;
    // A silenced cue still advances, so it ends where it would have.
    if (volume != 0) {
      for (std::size_t i = 0; i < count * OutputChannels; ++i) Sum[i] += Sample(at + 2 * i) * volume / 128;
      any = true;
    }
    voice.Frame += count;
    if (voice.Frame >= total) voice.Sounding = false;
  }
  if (!any) return;
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(out[i] + Sum[i], -32768, 32767));
  }
}

int SdlSound::Sounding() {
  if (Device == 0) return 0;
  SDL_LockAudioDevice(Device);
  const auto count = std::count_if(VoiceTable.begin(), VoiceTable.end(), [](const Voice& v) { return v.Sounding; });
  SDL_UnlockAudioDevice(Device);
  return static_cast<int>(count);
}

void SdlSound::StopAll() {
  if (Device == 0) return;
  SDL_LockAudioDevice(Device);
  for (Voice& voice : VoiceTable) voice.Sounding = false;
  SDL_UnlockAudioDevice(Device);
}

std::span<const std::uint8_t> SdlSound::Samples(int item) const {
  if (item < 0 || static_cast<std::size_t>(item) >= Recordings.size()) return {};
  return Recordings[static_cast<std::size_t>(item)].Samples;
}

void SdlSound::SetMusic(MusicSource source, void* self) {
  if (Device == 0) return;
  SDL_LockAudioDevice(Device);
  Music = source;
  MusicSelf = self;
  SDL_UnlockAudioDevice(Device);
}

void SdlSound::SetPostMix(PostMix hook, void* self) {
  if (Device == 0) return;
  SDL_LockAudioDevice(Device);
  After = hook;
  AfterSelf = self;
  SDL_UnlockAudioDevice(Device);
}

void SdlSound::SetVolume(int percent) { PlayerVolume.store(std::clamp(percent, 0, 100)); }

void SdlSound::SetAudible(bool audible) {
  // Read at every mix, so sounding copies go quiet (and come back) at once
  // and keep their place.
  Volume.store(audible ? CueVolume : 0);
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
  if (Device == 0) return;
  SDL_DelEventWatch(&SdlSound::WatchFocus, this);
  // Waits for a mix in progress; nothing plays after it.
  SDL_CloseAudioDevice(Device);
  Device = 0;
  Recordings.clear();
  VoiceTable.clear();
  Music = nullptr;
  After = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  Volume.store(CueVolume);
}

}  // namespace kirruvat::platform::sdl
