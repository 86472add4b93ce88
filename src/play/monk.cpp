#include "play/monk.h"

#include "core/arith.h"
#include "shell/form.h"

namespace kirruvat::play {

using namespace shell;
using namespace core;

bool AtGridPoint(const GameVariables& g) { return Mod(g.MonkX, 48) == 8 && Mod(g.MonkY, 48) == 30; }

void SteerMonk(TForm1& form) {
  GameVariables& g = form.Game;
  form.DXInput1.Update();
  // Each test overwrites the last: right beats left beats down beats up.
  const TDXInputStates& states = form.DXInput1.States;
  if (states.test(isUp)) g.MonkDir = mdUp;
  if (states.test(isDown)) g.MonkDir = mdDown;
  if (states.test(isLeft)) g.MonkDir = mdLeft;
  if (states.test(isRight)) g.MonkDir = mdRight;
}

void MoveMonk(GameVariables& g) {
  // Every speed divides 48 and the level only changes at a grid point, so
  // he always lands on the next grid point exactly.
  const std::int32_t s = SpeedTable.at(static_cast<std::size_t>(g.Level));
  switch (g.MonkDir) {
    case mdRight: g.MonkX = Add(g.MonkX, s); break;
    case mdLeft: g.MonkX = Sub(g.MonkX, s); break;
    case mdDown: g.MonkY = Add(g.MonkY, s); break;
    case mdUp: g.MonkY = Sub(g.MonkY, s); break;
    default: break;
  }
  // The outer grid points themselves are reached (the tests are strict);
  // a move past one ends s pixels back inside, walking away.
  if (g.MonkX < 8) {
    g.MonkDir = mdRight;
    g.MonkX = 8 + s;
  }
  if (g.MonkX > 584) {
    g.MonkDir = mdLeft;
    g.MonkX = 584 - s;
  }
  if (g.MonkY < 30) {
    g.MonkDir = mdDown;
    g.MonkY = 30 + s;
  }
  if (g.MonkY > 414) {
    g.MonkDir = mdUp;
    g.MonkY = 414 - s;
  }
}

void DrawMonk(TForm1& form) {
  const GameVariables& g = form.Game;
  // Division truncates: the one phase of -1 after start-up draws pattern 0.
  form.DXImageList1.Items[0].Draw(form.DXDraw1.Surface, g.MonkX, g.MonkY, g.BobPhase / 4);
}

void SwingMonk(GameVariables& g) {
  if (g.BobRising) {
    g.BobPhase = static_cast<std::int8_t>(g.BobPhase + 1);
    if (g.BobPhase > 18) g.BobRising = false;
  } else {
    g.BobPhase = static_cast<std::int8_t>(g.BobPhase - 1);
    if (g.BobPhase < 1) g.BobRising = true;
  }
}

}  // namespace kirruvat::play
