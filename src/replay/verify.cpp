/*
 * Plays a recorded round again through a newly built form and reduces the outcome to one status
 * with a message. The reader fills the replay, the player feeds it to the form frame by frame, and
 * the form's final score and digest are then set against the end record. A failed read, a spent
 * budget or a stop request returns early with the fields gathered so far. After the last frame the
 * checks form one chain, so the first that fails decides the status.
 */
#include "replay/verify.h"

#include <time.h>

#include <exception>
#include <memory>

#include "replay/player.h"
#include "replay/quiet_platform.h"
#include "replay/reader.h"
#include "replay/recorder.h"
#include "shell/application.h"
#include "shell/form.h"
#include "shell/texts.h"

namespace kirruvat::replay {

const char* StatusName(VerifyStatus status) {
  switch (status) {
    case VerifyStatus::Ok: return "ok";
    case VerifyStatus::Mismatch: return "mismatch";
    case VerifyStatus::Invalid: return "invalid";
    case VerifyStatus::Stopped: return "stopped";
  }
  return "invalid";
}

namespace {

// Counts only the time this thread spends running, so waiting, or work in other threads, uses up
// none of the budget.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Frame calls between two looks at the budget: about a quarter of a
// millisecond of re-simulation, and a clock read that costs well under a
// microsecond.
constexpr std::uint32_t BudgetEvery = 256;

}  // namespace

VerifyResult VerifyReplay(std::span<const std::uint8_t> file, const VerifyBudget& budget) {
  const bool timed = budget.Cpu.count() > 0;
  // Taken before the read, so parsing the file counts against the budget too.
  const std::chrono::nanoseconds cpuStart = timed ? ThreadCpuTime() : std::chrono::nanoseconds{};
  VerifyResult result;
  Replay replay;
  std::string error;
  const ReadStatus read = ReadReplay(file, replay, error);
  // Copied before the read status is looked at, so a refused file still reports its claim when its
  // end record is known.
  if (replay.EndKnown) {
    result.ClaimKnown = true;
    result.Claimed = replay.End.Score;
    result.Finished = replay.End.Finished;
    result.Frames = replay.End.Frames;
    result.LagMs = replay.End.LagSum;
  }
  result.Mode = replay.Start.Game.Mode;
  if (read != ReadStatus::Ok) {
    result.Status = VerifyStatus::Invalid;
    result.Message = error;
    return result;
  }
  // Over budget or stopped: the verdict is decided without the rest.
  const auto overBudget = [&] {
    // Asked ahead of the clock: when both limits apply, the status is Stopped, not Invalid.
    if (budget.StopRequested && budget.StopRequested()) {
      result.Status = VerifyStatus::Stopped;
      result.Message = "stopped before the round was re-simulated to its end";
      return true;
    }
    if (timed && ThreadCpuTime() - cpuStart > budget.Cpu) {
      result.Status = VerifyStatus::Invalid;
      result.Message =
          "costs more to verify than any real round: over " + std::to_string(budget.Cpu.count()) + " ms of CPU time";
      return true;
    }
    return false;
  };
  if (overBudget()) return result;

  try {
    QuietPlatform platform(replay.Start.SoundPresent);
    shell::TApplication application(platform.Bundle);
    application.Title = shell::ApplicationTitle;
    shell::FormSettings settings;
    settings.Randomize = [] { return 0U; };
    shell::TForm1 form(platform.Bundle, application, std::move(settings));
    form.DXDraw1.SetPixelWork(false);
    // A window's look maps colours without the palette search.
    form.DXDraw1.FullScreen = false;
    application.ShowMainForm(form);

    RoundPlayer player(form, platform.Input, replay, true);
    player.Start();
    for (std::uint32_t call = 1; player.NextFrame(); ++call) {
      player.RunFrame();
      // The looks fall after calls 256, 512 and so on; a shorter round gets only the one before
      // the simulation. A return here leaves Score empty, as it is set after Finish.
      if (call % BudgetEvery == 0 && overBudget()) return result;
    }
    player.Finish();
    result.Score = form.Game.Score;

    // Tested first, so a round that both misses its claimed time-out and diverges is Invalid, not
    // Mismatch.
    if (replay.End.Finished && !player.ReachedTimeOut()) {
      result.Status = VerifyStatus::Invalid;
      result.Message = "implausible: the round claims to be finished, but its time never ran out";
    } else if (!player.Divergence().empty()) {
      result.Status = VerifyStatus::Mismatch;
      result.Message = "the re-simulation differs from the recording: " + player.Divergence();
    } else if (replay.Rules != RulesVersion) {
      // Another rules version is a mismatch even if the score and digest would agree.
      result.Status = VerifyStatus::Mismatch;
      result.Message = "recorded under rules version " + std::to_string(replay.Rules) +
                       "; this build plays rules version " + std::to_string(RulesVersion);
    } else if (*result.Score != replay.End.Score) {
      result.Status = VerifyStatus::Mismatch;
      result.Message = "the re-simulated score is " + std::to_string(*result.Score) + ", the file claims " +
                       std::to_string(replay.End.Score);
    } else if (DigestOf(form) != replay.End.Digest) {
      result.Status = VerifyStatus::Mismatch;
      result.Message = "the game state at the end differs from the file's digest";
    } else {
      result.Status = VerifyStatus::Ok;
    }
  } catch (const std::exception& e) {
    result.Status = VerifyStatus::Invalid;
    // The score may already be set when a later step throws.
    result.Score.reset();
    result.Message = std::string("the round could not be simulated: ") + e.what();
  }
  return result;
}

}  // namespace kirruvat::replay
