// What a state section is given for one frame step instead of the whole
// form: the game variables, one input poll, the picture drawer and the
// music. Text is drawn on the canvas a section is handed beside it, and
// random numbers come from the generator a section is handed beside it:
// a function that is not given the TRandom cannot draw one, so a change
// that would shift the sequence (and every stored replay) shows in its
// signature. A sound cue is asked for through PendingCue, which the frame
// driver plays at the start of the next step.
#pragma once

#include "core/game_vars.h"
#include "core/ports.h"

namespace kirruvat::core {

struct Frame {
  GameVariables& Game;
  InputPoll& Input;
  PictureDrawer& Pictures;
  MusicPort& Music;
};

}  // namespace kirruvat::core
