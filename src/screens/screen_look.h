// What the screens draw their texts with: the canvas, and calm mode's
// held colours. The held colours are look, not game state: they stay out
// of the game variables and their table, and a replay never sees them.
#pragma once

#include "media/canvas.h"
#include "screens/calm_look.h"

namespace kirruvat::screens {

struct ScreenLook {
  media::TCanvas& Canvas;
  CalmLook& Calm;
};

}  // namespace kirruvat::screens
