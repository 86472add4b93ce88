// The replay recorder: a frame observer that writes each round, from the
// call in which gsNewRound deals it until its game-over screen is left
// (or the round is cut short), into memory, and hands the finished file
// to a sink. It only reads the game; nothing it does changes a frame.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>

#include "replay/format.h"
#include "replay/writer.h"
#include "shell/frame_observer.h"

namespace kirruvat::replay {

class RoundRecorder final : public shell::FrameObserver {
 public:
  // Gets each round's file (valid during the call) and its end record.
  using Sink = std::function<void(std::span<const std::uint8_t> file, const EndRecord& end)>;
  // Gives the free header of a round as it starts (name, date, version).
  using HeaderSource = std::function<Header()>;

  RoundRecorder(Sink sink, HeaderSource header);

  // The program or the run ends: a round still being recorded is saved,
  // marked with `reason` (Exit, or Cut when the runner stops).
  void Stop(const shell::TForm1& form, EndReason reason);
  [[nodiscard]] bool Recording() const { return Writer.Open(); }

  void FrameCalled(const shell::TForm1& form, std::int32_t LagCount) override;
  void FrameSkipped(const shell::TForm1& form) override;
  void RoundSetUp(const shell::TForm1& form) override;
  void Polled(const core::TDXInputStates& held) override;
  void FrameDone(const shell::TForm1& form) override;
  void KeyHandled(const shell::TForm1& form, std::uint16_t Key, unsigned Shift) override;

 private:
  void End(const shell::TForm1& form, EndReason reason);

  Sink Deliver;
  HeaderSource MakeHeader;
  ReplayWriter Writer;
  std::int32_t CallLag = 1;
};

// The state a replay starts from, or a digest is taken of, as the form holds it.
[[nodiscard]] StartState SnapshotOf(const shell::TForm1& form);
[[nodiscard]] std::uint64_t DigestOf(const shell::TForm1& form);

// The version this program reports in the header of its replays.
[[nodiscard]] const char* ProgramVersion();

// A header for a round set up at `when` (its UTC date and time), with this
// program's version and no player name.
[[nodiscard]] Header HeaderAt(std::time_t when);

}  // namespace kirruvat::replay
