// The cue output through SDL's own audio device: the recordings are mixed
// in its callback, under the tune. For each recording there is a list of
// voices; a request takes the recording's first voice that is silent, or a
// new voice when all of them sound, so copies overlap freely and none is
// cut short. SDL2_mixer is not used: with it came FluidSynth and two dozen
// more libraries to load before the first frame.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/sound_device.h"

union SDL_Event;

namespace kirruvat::platform::sdl {

class SdlSound final : public SoundDevice {
 public:
  // The sample format the output is opened with (signed 16-bit stereo).
  static constexpr int OutputFrequency = 44100;
  static constexpr int OutputChannels = 2;

  // Writes `frames` frames of the output format into `samples`; called on
  // the audio thread for every block, before the cues are mixed onto it.
  using MusicSource = void (*)(void* self, std::int16_t* samples, int frames);
  // Sees every finished block (bytes of the output format).
  using PostMix = void (*)(void* self, std::uint8_t* stream, int length);

  SdlSound() = default;
  // Stops every voice and closes the output; an SdlMusic playing through
  // this output must be destroyed first.
  ~SdlSound() override;
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;

  bool Open(std::span<const std::span<const std::uint8_t>> recordings) override;
  void Play(int item) override;
  void SetVolume(int percent) override;

  // True when the output is open.
  [[nodiscard]] bool DeviceOpen() const { return Device != 0; }
  // The output's sample rate (valid when open).
  [[nodiscard]] int Frequency() const { return OutputFrequency; }

  // The cues are heard only while the game's window is in front; a copy
  // sounding when the window goes to the back plays on unheard. The focus
  // changes of the window call this by themselves once the device is open.
  void SetAudible(bool audible);
  [[nodiscard]] bool Audible() const { return Volume.load() != 0; }

  // The voice numbers of one recording's voices, oldest first.
  [[nodiscard]] const std::vector<int>& Voices(int item) const;
  // How many voices sound now.
  [[nodiscard]] int Sounding();
  // Silences every voice at once; they stay for reuse.
  void StopAll();
  // One recording as it is played: interleaved frames of the output
  // format, little-endian bytes.
  [[nodiscard]] std::span<const std::uint8_t> Samples(int item) const;

  // The tune's renderer (null: none). Once this returns no block is being
  // mixed with the one it replaced. Must not be called with a lock held
  // that the source takes.
  void SetMusic(MusicSource source, void* self);
  void SetPostMix(PostMix hook, void* self);

 private:
  struct Recording {
    std::span<const std::uint8_t> Samples;
    std::vector<std::uint8_t> Converted;  // a recording not stored in the output format
    std::vector<int> Voices;
  };
  struct Voice {
    int Item = 0;
    std::size_t Frame = 0;  // the next frame to play
    bool Sounding = false;
  };
  static void Mix(void* self, std::uint8_t* stream, int length);
  void MixVoices(std::int16_t* out, std::size_t frames);
  static int WatchFocus(void* self, SDL_Event* event);
  void Prepare(std::span<const std::span<const std::uint8_t>> recordings);
  void Close();

  SDL_AudioDeviceID Device = 0;
  std::vector<Recording> Recordings;
  // The mix's state: changed only with the device locked.
  std::vector<Voice> VoiceTable;
  std::vector<std::int32_t> Sum;
  MusicSource Music = nullptr;
  void* MusicSelf = nullptr;
  PostMix After = nullptr;
  void* AfterSelf = nullptr;
  // Each copy plays at five eighths of full scale: the fast step pops
  // overlap four deep, and at full volume they would clip.
  static constexpr int CueVolume = 128 * 5 / 8;
  std::atomic<int> Volume{CueVolume};  // the cues' gain in 128ths
  std::atomic<int> PlayerVolume{100};  // the player's share of it, per cent
};

}  // namespace kirruvat::platform::sdl
