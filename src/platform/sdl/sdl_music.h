// The title tune through SDL2_mixer and FluidSynth.
#pragma once

#include "platform/music_device.h"

namespace kirruvat::platform::sdl {

class SdlMusic final : public MusicDevice {
 public:
  SdlMusic() = default;
  ~SdlMusic() override;
  SdlMusic(const SdlMusic&) = delete;
  SdlMusic& operator=(const SdlMusic&) = delete;

  void Open(const std::string& path) override;
  void Stop() override;
  void Previous() override;
  void Play() override;
};

}  // namespace kirruvat::platform::sdl
