// The cue output through SDL2_mixer: one mixer chunk per recording, and
// for each recording a list of voices (mixer channels). A request takes
// the recording's first voice that is silent, or a new voice when all of
// them sound, so copies overlap freely and none is cut short.
#pragma once

#include <vector>

#include "platform/sound_device.h"

struct Mix_Chunk;
union SDL_Event;

namespace kirruvat::platform::sdl {

class SdlSound final : public SoundDevice {
 public:
  // The sample format the mixer is opened with (signed 16-bit stereo).
  static constexpr int OutputFrequency = 44100;
  static constexpr int OutputChannels = 2;

  SdlSound() = default;
  // Stops every voice and closes the mixer; an SdlMusic playing through
  // this output must be destroyed first.
  ~SdlSound() override;
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;

  bool Open(std::span<const std::span<const std::uint8_t>> recordings) override;
  void Play(int item) override;

  // True when the mixer is open: there is an audio output.
  [[nodiscard]] bool DeviceOpen() const { return IsOpen; }
  // The output's sample rate (valid when open).
  [[nodiscard]] int Frequency() const { return MixFrequency; }

  // The cues are heard only while the game's window is in front; a copy
  // sounding when the window goes to the back plays on unheard. The focus
  // changes of the window call this by themselves once the device is open.
  void SetAudible(bool audible);
  [[nodiscard]] bool Audible() const { return IsAudible; }

  // The mixer channels of one recording's voices, oldest first.
  [[nodiscard]] const std::vector<int>& Voices(int item) const;

 private:
  struct Recording {
    Mix_Chunk* Chunk = nullptr;
    std::vector<int> Voices;
  };
  static int WatchFocus(void* self, SDL_Event* event);
  void Close();

  std::vector<Recording> Recordings;
  int ChannelCount = 0;
  int MixFrequency = 0;
  bool IsOpen = false;
  bool IsAudible = true;
};

}  // namespace kirruvat::platform::sdl
