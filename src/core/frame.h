// What a state section is given for one frame step instead of the whole
// form: the game variables, one input poll, the picture drawer and the
// music. Text is drawn on the canvas a section is handed beside it, and
// random numbers come from the generator a section is handed beside it:
// a function that is not given the TRandom cannot draw one, so a change
// that would shift the sequence (and every stored replay) shows in its
// signature. A sound cue is asked for through PendingCue, which the frame
// driver plays at the start of the next step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/game_vars.h"
#include "core/input_states.h"

namespace kirruvat::core {

// DXInput1's Update and States: a section polls once at the point where
// its steps say so, and may take a button out of the states by hand.
class InputPoll {
 public:
  virtual TDXInputStates& Poll() = 0;

 protected:
  ~InputPoll() = default;
};

// Draws picture item `item` (MonkItem, a cell code, ScrollItem) with a
// pattern on the frame surface; a pattern the item lacks draws nothing.
class PictureDrawer {
 public:
  virtual void Draw(std::size_t item, std::int32_t x, std::int32_t y, std::int32_t pattern) = 0;

 protected:
  ~PictureDrawer() = default;
};

// The background music's three calls the sections make (MediaPlayer1).
class MusicPort {
 public:
  virtual void Stop() = 0;
  virtual void Previous() = 0;
  virtual void Play() = 0;

 protected:
  ~MusicPort() = default;
};

struct Frame {
  GameVariables& Game;
  InputPoll& Input;
  PictureDrawer& Pictures;
  MusicPort& Music;
};

}  // namespace kirruvat::core
