#include "platform/sdl/sdl_events.h"

#include <SDL.h>

#include "platform/sdl/sdl_input.h"

namespace kirruvat::platform::sdl {

bool SdlEvents::Translate(const void* raw, Event& event) {
  const auto& e = *static_cast<const SDL_Event*>(raw);
  event = Event{};
  switch (e.type) {
    case SDL_QUIT: event.Type = Event::Kind::Quit; return true;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: event.Type = Event::Kind::Activated; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: event.Type = Event::Kind::Deactivated; return true;
        case SDL_WINDOWEVENT_CLOSE: event.Type = Event::Kind::Quit; return true;
        default: return false;
      }
    case SDL_KEYDOWN: {
      // Every key-down counts, repeats included; only positions matter.
      const int vk = VirtualKeyOf(e.key.keysym.scancode);
      if (vk == 0) return false;
      event.Type = Event::Kind::KeyDown;
      event.Key = static_cast<std::uint16_t>(vk);
      event.Shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
      event.Alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      event.Ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
      return true;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: Input.DevicesChanged(); return false;
    default: return false;
  }
}

bool SdlEvents::Poll(Event& event) {
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    if (Translate(&e, event)) return true;
  }
  return false;
}

// A short sleep, not SDL_WaitEventTimeout: under X11 that wakes its waiter
// for an event pushed from another thread (the loaders') by sending an X
// event to a window, and a window closed meanwhile (an error box's) ends
// the process with BadWindow. The next poll comes within a frame's time.
void SdlEvents::Wait() { SDL_Delay(16); }

}  // namespace kirruvat::platform::sdl
