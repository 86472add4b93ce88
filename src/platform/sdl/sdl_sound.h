// The cue output through SDL2_mixer.
#pragma once

#include "platform/sound_device.h"

namespace kirruvat::platform::sdl {

class SdlSound final : public SoundDevice {
 public:
  SdlSound() = default;
  ~SdlSound() override;
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;

  bool Open(std::span<const std::span<const std::uint8_t>> recordings) override;
  void Play(int item) override;
};

}  // namespace kirruvat::platform::sdl
