#include "platform/sdl/sdl_error_box.h"

#include <SDL.h>

#include <cstdio>

namespace kirruvat::platform::sdl {

void SdlErrorBox::Show(const std::string& title, const std::string& text) {
  // The box blocks until dismissed; a full-screen window would hide it.
  if (Parent != nullptr && (SDL_GetWindowFlags(Parent) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    SDL_MinimizeWindow(Parent);
  }
  const bool shown = SDL_WasInit(SDL_INIT_VIDEO) != 0 &&
                     SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), Parent) == 0;
  if (!shown) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  if (Parent != nullptr) SDL_RestoreWindow(Parent);
}

}  // namespace kirruvat::platform::sdl
