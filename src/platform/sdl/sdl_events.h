// The SDL event queue as the message loop's window events.
#pragma once

#include "platform/events.h"

namespace kirruvat::platform::sdl {

class SdlInput;

class SdlEvents final : public EventSource {
 public:
  explicit SdlEvents(SdlInput& input) : Input(input) {}
  bool Poll(Event& event) override;
  void Wait() override;

 private:
  bool Translate(const void* sdlEvent, Event& event);
  SdlInput& Input;
};

}  // namespace kirruvat::platform::sdl
