#include "play/rules.h"

#include "core/arith.h"
#include "play/monk.h"
#include "shell/form.h"

namespace kirruvat::play {

using namespace shell;
using namespace core;

namespace {

constexpr std::int32_t FullTime = 60000;
constexpr std::int32_t EyeChainBonus = 5000;

// The board cell at pixel position (x, y), by whole cells of 48 pixels.
std::uint8_t& CellAt(GameVariables& g, std::int32_t x, std::int32_t y) {
  return g.Board.at(static_cast<std::size_t>(CellIndex(Div(x, 48), Div(y, 48))));
}

bool ScrollOnBoard(const GameVariables& g) { return g.ScrollCharge > 19 && g.ScrollY > 0; }

}  // namespace

void GridStep(TForm1& form) {
  GameVariables& g = form.Game;
  std::uint8_t& cell = CellAt(g, g.MonkX, g.MonkY);

  g.PendingCue = cueStep;
  SteerMonk(form);

  // Runs go on over standing panels of one code only; a vanishing panel
  // always starts a new run, even on the run's own colour.
  const std::int32_t k = cell;
  if (k == g.LastColor && k < 6) {
    g.ChainLength = Add(g.ChainLength, 1);
  } else {
    g.ChainLength = 1;
  }
  g.LastColor = k;

  // The penalty may take Ticks below zero for the rest of this frame step;
  // the drain in the HUD brings it back to 0.
  if (k == 5) {
    g.Ticks = Sub(g.Ticks, Div(1000, g.Mode));
    g.PendingCue = cueEye;
  }

  // The scroll's cell and the monk's are compared by whole cells: the
  // scroll lies 2 pixels left of and 18 above the grid point.
  if (ScrollOnBoard(g) && Div(g.ScrollX, 48) == Div(g.MonkX, 48) && Div(g.ScrollY, 48) == Div(g.MonkY, 48)) {
    g.ScrollColor = cell;
    for (std::uint8_t& code : g.Board) {
      if (code == g.ScrollColor) code = static_cast<std::uint8_t>(code + 5);
    }
    g.ScrollCharge = 0;
    g.ScrollY = 0;  // ScrollX keeps its value; ScrollY = 0 alone means no scroll
    g.PendingCue = cueScroll;
    g.ChainLength = 1;
  }

  if (g.ChainLength > 3) {
    g.ChainCount = Add(g.ChainCount, 1);
    if (g.ChainCount >= Mul(5, Mul(g.Level, g.Level)) && g.Level < 10) g.Level = Add(g.Level, 1);
    cell = static_cast<std::uint8_t>(cell + 5);
    // Scored with the level just reached; easy mode divides by 4.
    g.ChainScore = Div(Mul(g.ChainLength, g.Level), Sub(Mul(3, g.Mode), 2));
    if (g.LastColor == 5) {
      g.ChainScore = Mul(g.ChainScore, 2);
      g.Ticks = Add(g.Ticks, EyeChainBonus);
      if (g.Ticks > FullTime) g.Ticks = FullTime;
    } else {
      g.ScrollCharge = Add(g.ScrollCharge, 1);
    }
    g.Score = Add(g.Score, g.ChainScore);
    g.FlashOn[static_cast<std::size_t>(g.LastColor)] = 1;
    g.PopupPending = 1;
    // ChainLength stays: every further step of the run is a chain step.
  }

  // The run and the chain above saw the code from before this step; a
  // panel that has just started vanishing keeps its colour.
  if (cell >= 1 && cell <= 3) {
    cell = static_cast<std::uint8_t>(cell + 1);
  } else if (cell == 4) {
    cell = 1;
  }

  if (g.ScrollCharge > 19 && g.ScrollY == 0) {
    g.ScrollX = 6 + 48 * form.Random(12);
    g.ScrollY = 12 + 48 * form.Random(8);
    // Not on an eye or a vanishing panel: then the next grid point tries
    // again with fresh numbers.
    if (CellAt(g, g.ScrollX, g.ScrollY) > 4) g.ScrollY = 0;
  }
}

void RandomFlash(TForm1& form) {
  // Colours only: eye panels flash by eye chains alone.
  if (form.Random(500) == 0) {
    const std::int32_t code = form.Random(4) + 1;
    form.Game.FlashOn[static_cast<std::size_t>(code)] = 1;
  }
}

}  // namespace kirruvat::play
