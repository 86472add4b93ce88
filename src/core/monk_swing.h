// The swing of the monk's staff: one step of its animation counter per
// frame step, run by the play step and by the title screen alike, so the
// title's monk goes on from the phase play left and back.
#pragma once

#include <cstdint>

#include "core/game_vars.h"

namespace kirruvat::core {

inline void SwingMonk(GameVariables& g) {
  if (g.BobRising) {
    g.BobPhase = static_cast<std::int8_t>(g.BobPhase + 1);
    if (g.BobPhase > 18) g.BobRising = false;
  } else {
    g.BobPhase = static_cast<std::int8_t>(g.BobPhase - 1);
    if (g.BobPhase < 1) g.BobRising = true;
  }
}

}  // namespace kirruvat::core
