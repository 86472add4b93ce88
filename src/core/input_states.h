// DXInput1's 36 input states by name, and a set of them: what one poll
// gives the sections. The game reads the four directions and two buttons.
#pragma once

#include <bitset>

namespace kirruvat::core {

enum TDXInputState : int {
  isUp = 0,
  isDown = 1,
  isLeft = 2,
  isRight = 3,
  isButton1 = 4,
  isButton2 = 5,
  isButton9 = 12,
};

using TDXInputStates = std::bitset<36>;

}  // namespace kirruvat::core
