#include "play/monk.h"

#include "core/arith.h"

namespace kirruvat::play {

using namespace core;

bool AtGridPoint(const GameVariables& g) {
  return Mod(g.MonkX, CellSize) == GridLeft && Mod(g.MonkY, CellSize) == GridTop;
}

void SteerMonk(GameVariables& g, InputPoll& input) {
  // Each test overwrites the last: right beats left beats down beats up.
  const TDXInputStates& states = input.Poll();
  if (states.test(isUp)) g.MonkDir = mdUp;
  if (states.test(isDown)) g.MonkDir = mdDown;
  if (states.test(isLeft)) g.MonkDir = mdLeft;
  if (states.test(isRight)) g.MonkDir = mdRight;
}

void MoveMonk(GameVariables& g) {
  // Every speed divides CellSize and the level only changes at a grid point, so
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
  if (g.MonkX < GridLeft) {
    g.MonkDir = mdRight;
    g.MonkX = GridLeft + s;
  }
  if (g.MonkX > GridRight) {
    g.MonkDir = mdLeft;
    g.MonkX = GridRight - s;
  }
  if (g.MonkY < GridTop) {
    g.MonkDir = mdDown;
    g.MonkY = GridTop + s;
  }
  if (g.MonkY > GridBottom) {
    g.MonkDir = mdUp;
    g.MonkY = GridBottom - s;
  }
}

void DrawMonk(const GameVariables& g, PictureDrawer& pictures) {
  // Division truncates: the one phase of -1 after start-up draws pattern 0.
  pictures.Draw(MonkItem, g.MonkX, g.MonkY, g.BobPhase / 4);
}

}  // namespace kirruvat::play
