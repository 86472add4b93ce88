// gsNewRound deals a round: music off, the start cue, the monk placed and
// turned at random, a fresh board of colour panels. gsBoardIntro then
// spirals every panel and the monk in from off the screen.
#include "play/round_setup.h"

#include "core/arith.h"
#include "core/trig.h"
#include "shell/form.h"

namespace kirruvat::play {

using namespace shell;
using namespace core;

void NewRoundSection(TForm1& form) {
  GameVariables& g = form.Game;
  form.MediaPlayer1.Stop();
  g.PendingCue = cueStart;
  g.MonkDir = form.Random(4) + 1;
  // Random(12) and Random(8): the monk never starts in the last column or
  // the last row. The game has always dealt him that way.
  g.MonkX = 8 + 48 * form.Random(12);
  g.MonkY = 30 + 48 * form.Random(8);
  g.Score = 0;
  g.ChainCount = 0;
  g.Level = 1;
  for (int c = 0; c < BoardColumns; ++c) {
    for (int r = 0; r < BoardRows; ++r) {
      g.Board[CellIndex(c, r)] = static_cast<std::uint8_t>(form.Random(4) + 1);
      g.VanishTicks[CellIndex(c, r)] = 0;
    }
  }
  g.Radius = 639;
  g.Ticks = 60000;
  g.ScrollCharge = 0;
  g.ScrollX = 0;
  g.ScrollY = 0;
  g.GameOverTicks = 0;
  // LastColor, ChainLength, the flashes and the pop-up are left as the
  // last round left them: a run that was going when time ran out can be
  // carried on by the first step of the next round if the colours match.
  g.GameState = gsBoardIntro;
}

void BoardIntroSection(TForm1& form) {
  GameVariables& g = form.Game;
  const CosineTable& table = Cosines();
  const double radius = g.Radius;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  for (int c = 0; c < BoardColumns; ++c) {
    for (int r = 0; r < BoardRows; ++r) {
      // One angle per diagonal; the angle falls with the radius, so the
      // panels turn clockwise as they close in.
      const std::int32_t i = Add(g.Radius, c + r);
      dy = Ceil(radius * table.Cos256(i));
      dx = Ceil(radius * table.Sin256(i));
      // A fresh brightness pattern every picture: the flying panels flicker.
      form.DXImageList1.Items[g.Board[CellIndex(c, r)]].Draw(form.DXDraw1.Surface, 8 + 48 * c + dx, 48 + 48 * r + dy,
                                                             form.Random(4));
    }
  }
  dx = Ceil(radius * table.Sin256(g.Radius));
  dy = Ceil(radius * table.Cos256(g.Radius));
  form.DXImageList1.Items[0].Draw(form.DXDraw1.Surface, Add(g.MonkX, dx), Add(g.MonkY, dy), 0);
  // 639 is 3 x 213: the last picture is drawn at radius 0, everything in place.
  g.Radius = Sub(g.Radius, 3);
  if (g.Radius < 0) g.GameState = gsPlay;
  form.DXDraw1.Flip();
}

}  // namespace kirruvat::play
