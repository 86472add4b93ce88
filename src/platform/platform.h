// Everything the game needs from the machine, as one bundle handed to the
// main form. Two implementations exist: sdl/ for the real program and
// headless/ for the runner and the tests. The best score's store
// (score_store.h) goes to the form on its own, as it outlives the form:
// the desktop's file (posix/), the page's storage (web/), or memory.
#pragma once

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/error_box.h"
#include "platform/events.h"
#include "platform/font_source.h"
#include "platform/input_device.h"
#include "platform/music_device.h"
#include "platform/sound_device.h"

namespace kirruvat::platform {

struct Platform {
  Display& Screen;
  Clock& Time;
  InputDevice& Input;
  SoundDevice& Sound;
  MusicDevice& Music;
  ErrorBox& Errors;
  EventSource& Events;
  FontSource& Fonts;
};

}  // namespace kirruvat::platform
