// The frame step: the can-draw test, the cue queued by the previous step,
// the clear, and the six state tests in their fixed order, each section
// with the flip that ends its picture. A section that raises GameState
// hands over to the next section in the same step. The play step's own
// order is here too, since it runs the play rules and the HUD screen.
#include "core/monk_swing.h"
#include "media/cues.h"
#include "play/board_draw.h"
#include "play/monk.h"
#include "play/round_setup.h"
#include "play/rules.h"
#include "screens/hud.h"
#include "screens/splash.h"
#include "screens/title.h"
#include "shell/form.h"

namespace kirruvat::shell {

using namespace core;

void TForm1::DispatchCue() {
  if (Game.PendingCue > 0 && Game.PendingCue <= media::WaveItemCount && DXSound1.Initialized()) {
    DXWaveList1.Items[static_cast<std::size_t>(Game.PendingCue - 1)].Play(false);
    // The chain cue holds the whole game for a moment; the time bar pays
    // for it through the next LagCount.
    if (Game.PendingCue == cueChain) Platform.Time.SleepMillis(200);
    Game.PendingCue = cueNone;
  }
}

void TForm1::DXTimer1Timer(std::int32_t LagCount) {
  if (!DXDraw1.CanDraw()) {
    if (Observer != nullptr) Observer->FrameSkipped(*this);
    return;
  }
  if (Observer != nullptr) Observer->FrameCalled(*this, LagCount);
  Calm.Clock.Advance(LagCount);
  DispatchCue();
  DXDraw1.Surface.Fill();
  if (Game.GameState == gsReset) screens::ResetSection(Sections);
  if (Game.GameState == gsSplash) {
    screens::SplashSection(Sections, Look);
    DXDraw1.Flip();
  }
  if (Game.GameState == gsTitle) {
    screens::TitleSection(Sections, Look, Rand);
    DXDraw1.Flip();
  }
  RunFromRoundSetUp(LagCount);
}

void TForm1::RunFromRoundSetUp(std::int32_t LagCount) {
  if (Game.GameState == gsNewRound) {
    if (Observer != nullptr) Observer->RoundSetUp(*this);
    play::NewRoundSection(Sections, Rand);
  }
  if (Game.GameState == gsBoardIntro) {
    play::BoardIntroSection(Sections, Rand);
    DXDraw1.Flip();
  }
  if (Game.GameState == gsPlay) PlayStep(LagCount);
  if (Observer != nullptr) Observer->FrameDone(*this);
}

void TForm1::PlayStep(std::int32_t LagCount) {
  GameVariables& g = Game;
  // Time is tested once for the whole block: an eye step that empties the
  // clock at this grid point still lets this frame's move, flash and board
  // drawing run.
  if (g.Ticks > 0) {
    if (play::AtGridPoint(g)) play::GridStep(g, DXInput1, Rand);
    play::MoveMonk(g);
    play::RandomFlash(g, Rand);
    play::UpdateFlashLevels(g);
    play::DrawBoard(g, Pictures, Rand);
  }
  if (g.Ticks == 0 && g.GameOverTicks == 0) play::StartCollapse(g);
  if (g.GameOverTicks > 0) play::DrawCollapse(g, Pictures);
  play::DrawScroll(g, Pictures, Rand);
  play::DrawMonk(g, Pictures);
  const std::int32_t grandBefore = g.GrandBest;
  screens::HudSection(Sections, Look, Rand, LagCount);
  SwingMonk(g);
  DXDraw1.Flip();
  // A new grand best is saved in the frame call that makes it (the
  // game-over screen's fold), not only at the exit: a crash or a closed
  // tab must not take the round's best with it.
  if (g.GrandBest != grandBefore) SaveNewBest();
}

}  // namespace kirruvat::shell
