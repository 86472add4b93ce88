// The error box: an SDL message box over the game's window, or a line on
// standard error where no display can show one.
#pragma once

#include "platform/error_box.h"

struct SDL_Window;

namespace kirruvat::platform::sdl {

class SdlErrorBox final : public ErrorBox {
 public:
  void Show(const std::string& title, const std::string& text) override;
  SDL_Window* Parent = nullptr;
};

}  // namespace kirruvat::platform::sdl
