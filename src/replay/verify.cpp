#include "replay/verify.h"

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
  }
  return "invalid";
}

VerifyResult VerifyReplay(std::span<const std::uint8_t> file) {
  VerifyResult result;
  Replay replay;
  std::string error;
  const ReadStatus read = ReadReplay(file, replay, error);
  if (replay.EndKnown) {
    result.claimKnown = true;
    result.claimed = replay.End.Score;
    result.finished = replay.End.Finished;
    result.frames = replay.End.Frames;
    result.lagMs = replay.End.LagSum;
  }
  result.mode = replay.Start.Game.Mode;
  if (read != ReadStatus::Ok) {
    result.status = VerifyStatus::Invalid;
    result.message = error;
    return result;
  }

  try {
    QuietPlatform platform(replay.Start.SoundPresent);
    shell::TApplication application(platform.Bundle);
    application.Title = shell::ApplicationTitle;
    shell::FormSettings settings;
    settings.HighScoreFile.clear();
    settings.Randomize = [] { return 0U; };
    shell::TForm1 form(platform.Bundle, application, std::move(settings));
    form.DXDraw1.Surface.SetPixelWork(false);
    // A window's look maps colours without the palette search.
    form.DXDraw1.FullScreen = false;
    application.ShowMainForm(form);

    RoundPlayer player(form, platform.Input, replay, true);
    player.Start();
    while (player.NextFrame()) player.RunFrame();
    player.Finish();
    result.score = form.Game.Score;

    if (replay.End.Finished && !player.ReachedTimeOut()) {
      result.status = VerifyStatus::Invalid;
      result.message = "implausible: the round claims to be finished, but its time never ran out";
    } else if (!player.Divergence().empty()) {
      result.status = VerifyStatus::Mismatch;
      result.message = "the re-simulation differs from the recording: " + player.Divergence();
    } else if (replay.Rules != RulesVersion) {
      result.status = VerifyStatus::Mismatch;
      result.message = "recorded under rules version " + std::to_string(replay.Rules) +
                       "; this build plays rules version " + std::to_string(RulesVersion);
    } else if (*result.score != replay.End.Score) {
      result.status = VerifyStatus::Mismatch;
      result.message = "the re-simulated score is " + std::to_string(*result.score) + ", the file claims " +
                       std::to_string(replay.End.Score);
    } else if (DigestOf(form) != replay.End.Digest) {
      result.status = VerifyStatus::Mismatch;
      result.message = "the game state at the end differs from the file's digest";
    } else {
      result.status = VerifyStatus::Ok;
    }
  } catch (const std::exception& e) {
    result.status = VerifyStatus::Invalid;
    result.score.reset();
    result.message = std::string("the round could not be simulated: ") + e.what();
  }
  return result;
}

}  // namespace kirruvat::replay
