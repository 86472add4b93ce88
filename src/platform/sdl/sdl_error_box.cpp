#include "platform/sdl/sdl_error_box.h"

#include <SDL.h>

#include <cstdio>

namespace kirruvat::platform::sdl {

namespace {

// Drivers that show nothing and deliver no input: a window there could
// never be closed.
bool ShowsNothing() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver == nullptr || SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0;
}

bool Closes(SDL_Keycode key) {
  return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE || key == SDLK_ESCAPE;
}

struct BoxWindow {
  SDL_Window* Window = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Picture = nullptr;
  ~BoxWindow() {
    if (Picture != nullptr) SDL_DestroyTexture(Picture);
    if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
    if (Window != nullptr) SDL_DestroyWindow(Window);
  }
};

}  // namespace

bool SdlErrorBox::ShowOwn(const std::string& title, const std::string& text) {
  if (Painter == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0 || ShowsNothing()) return false;
  const BoxPicture picture = Painter->Paint(text);
  if (picture.Width <= 0 || picture.Height <= 0) return false;

  // Centred on the game's window, or on the screen before there is one.
  int x = SDL_WINDOWPOS_CENTERED;
  int y = SDL_WINDOWPOS_CENTERED;
  if (Parent != nullptr) {
    int px = 0, py = 0, pw = 0, ph = 0;
    SDL_GetWindowPosition(Parent, &px, &py);
    SDL_GetWindowSize(Parent, &pw, &ph);
    x = px + (pw - picture.Width) / 2;
    y = py + (ph - picture.Height) / 2;
  }
  BoxWindow box;
  // Above everything, a full-screen game too: the game is not minimised
  // for it, so a window the player can see and use remains when it goes.
  box.Window = SDL_CreateWindow(title.c_str(), x, y, picture.Width, picture.Height,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
  if (box.Window == nullptr) return false;
  box.Renderer = SDL_CreateRenderer(box.Window, -1, SDL_RENDERER_SOFTWARE);
  if (box.Renderer == nullptr) return false;
  box.Picture =
      SDL_CreateTexture(box.Renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, picture.Width, picture.Height);
  if (box.Picture == nullptr ||
      SDL_UpdateTexture(box.Picture, nullptr, picture.Pixels.data(), picture.Width * 4) != 0) {
    return false;
  }
  if (Parent != nullptr) SDL_SetWindowModalFor(box.Window, Parent);
  SDL_ShowWindow(box.Window);
  SDL_RaiseWindow(box.Window);
  const Uint32 boxId = SDL_GetWindowID(box.Window);

  // Modal: every event of the game's windows is taken here until the box
  // is closed; only a request to quit is passed on afterwards.
  // The events are polled, not waited for: see SdlEvents::Wait.
  bool quit = false;
  bool open = true;
  bool draw = true;
  SDL_Keycode pressed = SDLK_UNKNOWN;
  Uint32 drawn = 0;
  while (open) {
    // No expose event is promised on every system: the box is drawn again
    // every quarter of a second as well.
    if (draw || SDL_GetTicks() - drawn >= 250) {
      SDL_RenderClear(box.Renderer);
      SDL_RenderCopy(box.Renderer, box.Picture, nullptr, nullptr);
      SDL_RenderPresent(box.Renderer);
      drawn = SDL_GetTicks();
      draw = false;
    }
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) {
      SDL_Delay(10);
      continue;
    }
    switch (event.type) {
      case SDL_QUIT:
        quit = true;
        open = false;
        break;
      // A key closes the box when pressed and let go while it is open: a
      // key held since before (the one that caused the error, or one the
      // system reports as down when the box takes the focus) does not.
      case SDL_KEYDOWN:
        if (event.key.repeat == 0 && Closes(event.key.keysym.sym)) pressed = event.key.keysym.sym;
        break;
      case SDL_KEYUP:
        if (pressed != SDLK_UNKNOWN && event.key.keysym.sym == pressed) open = false;
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.windowID == boxId && event.button.button == SDL_BUTTON_LEFT &&
            event.button.x >= picture.ButtonX && event.button.x < picture.ButtonX + picture.ButtonWidth &&
            event.button.y >= picture.ButtonY && event.button.y < picture.ButtonY + picture.ButtonHeight) {
          open = false;
        }
        break;
      case SDL_WINDOWEVENT:
        if (event.window.windowID == boxId && event.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        if (event.window.windowID == boxId) draw = true;
        break;
      default: break;
    }
  }
  SDL_HideWindow(box.Window);
  if (Parent != nullptr) {
    // Where the box was, the game's window would keep its picture while
    // its display is stopped after a failure (a running one draws its next
    // frame anyway): it is shown empty instead, and takes the focus back.
    if (SDL_Renderer* game = SDL_GetRenderer(Parent); game != nullptr) {
      SDL_SetRenderDrawColor(game, 0, 0, 0, 255);
      SDL_RenderClear(game);
      SDL_RenderPresent(game);
    }
    SDL_RaiseWindow(Parent);
  }
  if (quit) {
    SDL_Event again{};
    again.type = SDL_QUIT;
    SDL_PushEvent(&again);
  }
  return true;
}

void SdlErrorBox::Show(const std::string& title, const std::string& text) {
  if (ShowOwn(title, text)) return;
  const bool shown = SDL_WasInit(SDL_INIT_VIDEO) != 0 && !ShowsNothing() &&
                     SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), Parent) == 0;
  if (!shown) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace kirruvat::platform::sdl
