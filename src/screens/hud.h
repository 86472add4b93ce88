// The play HUD: time bar and time drain, labels, score, lag readout and
// the chain pop-up; the game-over texts follow on the same canvas.
#pragma once

#include <cstdint>

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::screens {

void HudSection(shell::TForm1& form, std::int32_t LagCount);

}  // namespace kirruvat::screens
