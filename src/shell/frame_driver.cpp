// The frame step: the can-draw test, the cue queued by the previous step,
// the clear, and the six state tests in their fixed order. A section that
// raises GameState hands over to the next section in the same step.
#include "media/cues.h"
#include "play/play_section.h"
#include "play/round_setup.h"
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
  if (Game.GameState == gsReset) screens::ResetSection(*this);
  if (Game.GameState == gsSplash) screens::SplashSection(*this);
  if (Game.GameState == gsTitle) screens::TitleSection(*this);
  RunFromRoundSetUp(LagCount);
}

void TForm1::RunFromRoundSetUp(std::int32_t LagCount) {
  if (Game.GameState == gsNewRound) {
    if (Observer != nullptr) Observer->RoundSetUp(*this);
    play::NewRoundSection(*this);
  }
  if (Game.GameState == gsBoardIntro) play::BoardIntroSection(*this);
  if (Game.GameState == gsPlay) play::PlaySection(*this, LagCount);
  if (Observer != nullptr) Observer->FrameDone(*this);
}

}  // namespace kirruvat::shell
