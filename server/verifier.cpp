// The game's replay verifier behind the ranking's seam. The replay module
// re-simulates the round with the game's own rules; this file only turns
// its result into the ranking's verdict.
#include "server/verifier.h"

#include "replay/verify.h"

namespace kirruvat::ranking {

Verdict VerifyWithGame(std::span<const std::uint8_t> replay) {
  const replay::VerifyResult result = replay::VerifyReplay(replay);
  Verdict verdict;
  verdict.message = result.message;
  // The game's own Mode: 1 normal, 2 easy (the title screen's choice).
  verdict.mode = result.mode == 2 ? Mode::Easy : Mode::Normal;
  if (result.status == replay::VerifyStatus::Ok && result.mode != 1 && result.mode != 2) {
    verdict.status = Verdict::Status::Invalid;
    verdict.message = "invalid: the replay names no known mode";
    return verdict;
  }
  // A round cut short verifies, but its score is not one the game-over
  // screen ever showed: only rounds played to their time-out are ranked.
  if (result.status == replay::VerifyStatus::Ok && !result.finished) {
    verdict.status = Verdict::Status::Invalid;
    verdict.message = "invalid: the round was left before its time ran out; only finished rounds are ranked";
    return verdict;
  }
  switch (result.status) {
    case replay::VerifyStatus::Ok:
      verdict.status = Verdict::Status::Verified;
      verdict.score = result.score.value_or(result.claimed);
      break;
    case replay::VerifyStatus::Mismatch: verdict.status = Verdict::Status::Mismatch; break;
    case replay::VerifyStatus::Invalid: verdict.status = Verdict::Status::Invalid; break;
  }
  return verdict;
}

}  // namespace kirruvat::ranking
