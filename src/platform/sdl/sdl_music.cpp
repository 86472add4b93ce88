#include "platform/sdl/sdl_music.h"

namespace kirruvat::platform::sdl {

SdlMusic::~SdlMusic() = default;

void SdlMusic::Open(const std::string& path) { (void)path; }
void SdlMusic::Stop() {}
void SdlMusic::Previous() {}
void SdlMusic::Play() {}

}  // namespace kirruvat::platform::sdl
