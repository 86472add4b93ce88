// The error box: a small window of our own over the game's window, showing
// the message as the game's own face draws it (the system's message box
// draws with X core fonts that have no Japanese on most servers). Where
// that window cannot be made, SDL's own message box, and where no display
// can show one, a line on standard error.
#pragma once

#include "platform/error_box.h"

struct SDL_Window;

namespace kirruvat::platform::sdl {

class SdlErrorBox final : public ErrorBox {
 public:
  void Show(const std::string& title, const std::string& text) override;
  // The game's window, when there is one: the box is modal to it and
  // centred on it, and hands the focus back to it when closed.
  SDL_Window* Parent = nullptr;
  // Draws the box's inside; none (no font yet): SDL's own box.
  BoxPainter* Painter = nullptr;

 private:
  bool ShowOwn(const std::string& title, const std::string& text);
};

}  // namespace kirruvat::platform::sdl
