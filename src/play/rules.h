// The rules of a grid point: run count, eye penalty, scroll pick-up, the
// chain with its score, level and time bonus, the colour step and the
// scroll's placement; and the random flash of every frame step.
#pragma once

#include "core/game_vars.h"
#include "core/ports.h"
#include "core/random.h"

namespace kirruvat::play {

// Everything that happens when the monk reaches a grid point, steering
// included, in its fixed order.
void GridStep(core::GameVariables& g, core::InputPoll& input, core::TRandom& rand);
// Now and then all panels of one random colour flash.
void RandomFlash(core::GameVariables& g, core::TRandom& rand);

}  // namespace kirruvat::play
