// Plays a recorded round through the real frame step: the form is put in
// the state the round started from, each frame call gets its recorded
// LagCount, each poll the held set it saw, each key command is given
// again in its place. Used by the verifier and by `kirruvat --replay`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/input_device.h"
#include "replay/reader.h"

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::replay {

// The input device of a round played back: each poll gets the next held
// set recorded for the current frame call.
class ReplayInput final : public platform::InputDevice {
 public:
  void Read(platform::RawInput& raw) override;
  // The polls of the frame call about to run.
  void Expect(const Record& frame);
  // Polls asked for beyond those recorded, and those left unread.
  [[nodiscard]] bool Followed() const { return !Overrun && Next == Frame.PollCount; }

 private:
  Record Frame;
  std::uint32_t Next = 0;
  bool Overrun = false;
};

class RoundPlayer {
 public:
  // `switchDisplay`: give the recorded Alt+Up commands to the display (the
  // verifier does; someone watching keeps the display as they chose).
  RoundPlayer(shell::TForm1& form, ReplayInput& input, const Replay& replay, bool switchDisplay);

  // Puts the form in the round's start state (its display must be running).
  void Start();
  // Applies the key commands before the next frame call and returns its
  // LagCount; nothing when the stream has no more frame calls.
  std::optional<std::int32_t> NextFrame();
  // Runs that frame call. False once the game has left the recorded
  // course; the rest can still be run, until the round itself is over.
  bool RunFrame();
  // After the last frame call: the key that ended the round, if one did.
  void Finish();

  [[nodiscard]] std::uint32_t FramesRun() const { return Frames; }
  [[nodiscard]] bool ReachedTimeOut() const { return TimedOut; }
  // Why the game left the recorded course; empty while it follows it.
  [[nodiscard]] const std::string& Divergence() const { return Diverged; }

 private:
  shell::TForm1& Form;
  ReplayInput& Input;
  const Replay& Round;
  RecordCursor Cursor;
  bool SwitchDisplay;
  Record Pending;
  bool HasPending = false;
  std::uint32_t Frames = 0;
  bool TimedOut = false;
  bool Left = false;  // the round ended while the recording goes on
  std::string Diverged;
};

}  // namespace kirruvat::replay
