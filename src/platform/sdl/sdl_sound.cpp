#include "platform/sdl/sdl_sound.h"

namespace kirruvat::platform::sdl {

SdlSound::~SdlSound() = default;

bool SdlSound::Open(std::span<const std::span<const std::uint8_t>> recordings) {
  (void)recordings;
  return false;
}

void SdlSound::Play(int item) { (void)item; }

}  // namespace kirruvat::platform::sdl
