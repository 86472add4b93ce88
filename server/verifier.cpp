// The game's replay verifier behind the ranking's seam. The replay module
// re-simulates the round with the game's own rules; this file only turns
// its result into the ranking's verdict.
#include "server/verifier.h"

#if __has_include("replay/verify.h")
#include "replay/verify.h"
#define KIRRUVAT_RANKING_HAS_VERIFIER 1
#endif

namespace kirruvat::ranking {

#ifdef KIRRUVAT_RANKING_HAS_VERIFIER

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

#else

// Built before the replay module exists: no replay can be proven, so none
// is ranked; pass words still work.
Verdict VerifyWithGame(std::span<const std::uint8_t>) {
  Verdict verdict;
  verdict.status = Verdict::Status::Invalid;
  verdict.message = "replay verification is not available on this server";
  return verdict;
}

#endif

}  // namespace kirruvat::ranking
