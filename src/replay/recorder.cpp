/*
 * Follows the running game through observer calls and turns each round into a finished replay in
 * memory, which End passes to the sink. RoundSetUp opens the writer with a snapshot of the form;
 * FrameCalled, Polled, FrameSkipped and KeyHandled append to it in the order things happen, and do
 * nothing to it while no round is open. A round closes when the form is seen in gsReset, on a
 * reset or exit key, on Stop, or when another round is set up.
 */
#include "replay/recorder.h"

#include <cstdio>
#include <exception>

#include "shell/form.h"

namespace kirruvat::replay {

using namespace shell;
using namespace core;

StartState SnapshotOf(const TForm1& form) {
  StartState start;
  start.Game = form.Game;
  start.RandSeed = form.Rand.RandSeed;
  start.States = form.DXInput1.States.to_ullong();
  start.LastHeld = form.DXInput1.LastHeld().to_ullong();
  start.SoundPresent = form.DXSound1.Initialized();
  return start;
}

// Covers the same state as the start image but not the sound flag, which SnapshotOf stores
// separately.
std::uint64_t DigestOf(const TForm1& form) {
  return Digest(
      ImageOf(form.Game, form.Rand.RandSeed, form.DXInput1.States.to_ullong(), form.DXInput1.LastHeld().to_ullong()));
}

const char* ProgramVersion() { return KIRRUVAT_VERSION; }

Header HeaderAt(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  Header header;
  // tm_year counts from 1900 and tm_mon from 0, so 70 and 0 become 1970 and 1.
  header.Year = static_cast<std::uint16_t>(utc.tm_year + 1900);
  header.Month = static_cast<std::uint8_t>(utc.tm_mon + 1);
  header.Day = static_cast<std::uint8_t>(utc.tm_mday);
  header.Hour = static_cast<std::uint8_t>(utc.tm_hour);
  header.Minute = static_cast<std::uint8_t>(utc.tm_min);
  header.Second = static_cast<std::uint8_t>(utc.tm_sec);
  header.ProgramVersion = ProgramVersion();
  return header;
}

RoundRecorder::RoundRecorder(Sink sink, HeaderSource header)
    : Deliver(std::move(sink)), MakeHeader(std::move(header)) {}

void RoundRecorder::End(const TForm1& form, EndReason reason) {
  if (!Writer.Open()) return;
  EndRecord end;
  end.Reason = reason;
  end.Finished = form.Game.GameOverTicks > 0;
  end.Score = form.Game.Score;
  end.Digest = DigestOf(form);
  Writer.Finish(end);
  // Finish gets the record without these totals; they are copied from the writer afterwards so
  // that the sink sees them too.
  end.Frames = Writer.Frames();
  end.Undrawn = Writer.UndrawnCount();
  end.LagSum = Writer.LagSum();
  // A replay that cannot be kept must never cost the game anything.
  try {
    if (Deliver) Deliver(Writer.Bytes(), end);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kirruvat: the replay was not saved: %s\n", e.what());
  }
}

void RoundRecorder::Stop(const TForm1& form, EndReason reason) { End(form, reason); }

void RoundRecorder::FrameCalled(const TForm1& form, std::int32_t LagCount) {
  // Kept even when no round is open: RoundSetUp runs later in the same call and needs this
  // LagCount for the new round's first frame record.
  CallLag = LagCount;
  // A call whose sections failed half-way never reported its end.
  if (Writer.Open() && form.Game.GameState == gsReset) {
    // Ending comes before the Frame below, so this call is not added to the finished round. At
    // 3600 ticks the reason is still GameOverLeft, from 3601 on GameOverClock.
    End(form, form.Game.GameOverTicks > 3600 ? EndReason::GameOverClock : EndReason::GameOverLeft);
  }
  if (Writer.Open()) Writer.Frame(LagCount);
}

void RoundRecorder::FrameSkipped(const TForm1& form) {
  (void)form;
  if (Writer.Open()) Writer.Undrawn();
}

void RoundRecorder::RoundSetUp(const TForm1& form) {
  if (Writer.Open()) End(form, EndReason::Cut);
  Header header;
  if (MakeHeader) header = MakeHeader();
  // The snapshot must be taken while GameState is still gsNewRound, as the reader refuses any
  // other start. The Frame after it records the call already under way.
  Writer.Begin(header, SnapshotOf(form));
  Writer.Frame(CallLag);
}

void RoundRecorder::Polled(const TDXInputStates& held) {
  if (Writer.Open()) Writer.Poll(held.to_ullong());
}

void RoundRecorder::FrameDone(const TForm1& form) {
  // The game-over screen was left in this call: by button 1, or its clock.
  if (Writer.Open() && form.Game.GameState == gsReset) {
    End(form, form.Game.GameOverTicks > 3600 ? EndReason::GameOverClock : EndReason::GameOverLeft);
  }
}

void RoundRecorder::KeyHandled(const TForm1& form, std::uint16_t Key, unsigned Shift) {
  if (!Writer.Open()) return;
  const bool alt = (Shift & ssAlt) != 0;
  if (Key == VK_F1) Writer.KeyCommand(Command::ToggleLag);
  if (alt && Key == VK_DOWN) End(form, EndReason::Reset);
  if (Key == VK_ESCAPE) End(form, EndReason::Exit);
  if (alt && Key == VK_UP) Writer.KeyCommand(Command::SwitchDisplay);
}

}  // namespace kirruvat::replay
