#include "replay/player.h"

#include <exception>

#include "shell/form.h"

namespace kirruvat::replay {

using namespace shell;
using namespace core;

void ReplayInput::Read(platform::RawInput& raw) {
  raw = platform::RawInput{};
  if (Next >= Frame.PollCount) {
    Overrun = true;
    return;
  }
  const std::uint64_t held = Frame.Polls[Next++];
  // Any held set can be given back as a device reading: the arrows for
  // the four directions, and joystick button n for state 3 + n.
  static constexpr int arrows[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
  for (int state = 0; state < 4; ++state) {
    if ((held >> state) & 1U) raw.Keys.set(static_cast<std::size_t>(arrows[state]));
  }
  raw.JoystickPresent = true;
  raw.Buttons = static_cast<std::uint32_t>(held >> 4);
}

void ReplayInput::Expect(const Record& frame) {
  Frame = frame;
  Next = 0;
  Overrun = false;
}

RoundPlayer::RoundPlayer(TForm1& form, ReplayInput& input, const Replay& replay, bool switchDisplay)
    : Form(form), Input(input), Round(replay), Cursor(replay.Stream), SwitchDisplay(switchDisplay) {}

void RoundPlayer::Start() {
  const StartState& start = Round.Start;
  Form.Game = start.Game;
  Form.Rand.RandSeed = start.RandSeed;
  Form.DXInput1.States = TDXInputStates(start.States);
  Form.DXInput1.RestoreLastHeld(TDXInputStates(start.LastHeld));
}

std::optional<std::int32_t> RoundPlayer::NextFrame() {
  if (Left) return std::nullopt;
  for (;;) {
    const Record record = Cursor.Next();
    switch (record.Type) {
      case Record::Kind::End: return std::nullopt;
      case Record::Kind::Undrawn: break;  // such a call does nothing at all
      case Record::Kind::Command:
        if (record.Key == Command::ToggleLag) {
          std::uint16_t key = VK_F1;
          Form.FormKeyDown(key, 0);
        } else if (SwitchDisplay) {
          try {
            Form.SwitchDisplayMode();
          } catch (const std::exception&) {
            // As in the game: the error box, and frames wait for a display.
          }
        }
        break;
      case Record::Kind::Frame:
        Pending = record;
        HasPending = true;
        return record.LagCount;
    }
  }
}

bool RoundPlayer::RunFrame() {
  if (!HasPending || Left) return false;
  HasPending = false;
  const std::string call = "frame call " + std::to_string(Frames);
  if (Frames > 0 && Form.Game.GameState != gsBoardIntro && Form.Game.GameState != gsPlay) {
    // The round is over (or was never dealt) while the recording goes on.
    if (Diverged.empty()) Diverged = "the round had already ended before " + call;
    Left = true;
    return false;
  }
  Input.Expect(Pending);
  try {
    // The first call is the set-up's own: the title ran in it before the
    // recording began, so it resumes at the set-up's state test.
    if (Frames == 0) {
      Form.RunFromRoundSetUp(Pending.LagCount);
    } else {
      Form.DXTimer1Timer(Pending.LagCount);
    }
  } catch (const std::exception&) {
    // As the application does: the rest of the call is skipped.
    Form.DXDraw1.Canvas.Release();
  }
  ++Frames;
  if (Form.Game.GameOverTicks > 0) TimedOut = true;
  // The course may have left the recording; the round is still played to
  // the recording's end, so that its time-out can be judged all the same.
  if (!Input.Followed() && Diverged.empty()) Diverged = "the game polled the input otherwise than recorded in " + call;
  return Diverged.empty();
}

void RoundPlayer::Finish() {
  if (Left) return;
  const bool left = Form.Game.GameState == gsReset;
  const bool leftByScreen = Round.End.Reason == EndReason::GameOverLeft || Round.End.Reason == EndReason::GameOverClock;
  if (Diverged.empty() && leftByScreen && !left) {
    Diverged = "the game-over screen was still showing after the last frame call";
  } else if (Diverged.empty() && !leftByScreen && left) {
    Diverged = "the round had ended before the recording did";
  }
  if (!Diverged.empty()) return;
  if (Round.End.Reason == EndReason::Reset) {
    std::uint16_t key = VK_DOWN;
    Form.FormKeyDown(key, ssAlt);
  }
}

}  // namespace kirruvat::replay
