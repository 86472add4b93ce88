// The game's replay verifier behind the ranking's seam. The replay module
// re-simulates the round with the game's own rules; this file only turns
// its result into the ranking's verdict.
#include "server/verifier.h"

#include <openssl/evp.h>

#include "replay/verify.h"

namespace kirruvat::ranking {

Verdict VerifyWithGame(std::span<const std::uint8_t> replay, const VerifyControl& /*control*/) {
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

// For now the whole file: the free header still counts.
std::string RoundOfGameReplay(std::span<const std::uint8_t> replay) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(replay.data(), replay.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace kirruvat::ranking
