// The game's replay verifier behind the ranking's seam. The replay module
// re-simulates the round with the game's own rules; this file only turns
// its result into the ranking's verdict.
#include "server/verifier.h"

#include <openssl/evp.h>

#include "replay/reader.h"
#include "replay/verify.h"
#include "server/hex.h"

namespace kirruvat::ranking {

Verdict VerifyWithGame(std::span<const std::uint8_t> replay, const VerifyControl& control) {
  replay::VerifyBudget budget;
  budget.Cpu = control.CpuBudget;
  budget.StopRequested = [&control] { return control.StopNow(); };
  const replay::VerifyResult result = replay::VerifyReplay(replay, budget);
  Verdict verdict;
  verdict.Message = result.Message;
  // The game's own Mode: 1 normal, 2 easy (the title screen's choice).
  verdict.GameMode = result.Mode == 2 ? Mode::Easy : Mode::Normal;
  if (result.Status == replay::VerifyStatus::Ok && result.Mode != 1 && result.Mode != 2) {
    verdict.Result = Verdict::Status::Invalid;
    verdict.Message = "invalid: the replay names no known mode";
    return verdict;
  }
  // A round cut short verifies, but its score is not one the game-over
  // screen ever showed: only rounds played to their time-out are ranked.
  if (result.Status == replay::VerifyStatus::Ok && !result.Finished) {
    verdict.Result = Verdict::Status::Invalid;
    verdict.Message = "invalid: the round was left before its time ran out; only finished rounds are ranked";
    return verdict;
  }
  switch (result.Status) {
    case replay::VerifyStatus::Ok:
      verdict.Result = Verdict::Status::Verified;
      verdict.Score = result.Score.value_or(result.Claimed);
      break;
    case replay::VerifyStatus::Mismatch: verdict.Result = Verdict::Status::Mismatch; break;
    case replay::VerifyStatus::Invalid: verdict.Result = Verdict::Status::Invalid; break;
    case replay::VerifyStatus::Stopped:
      verdict.Result = Verdict::Status::Cancelled;
      verdict.Message = "cancelled: the server is stopping, or the verification ran past its deadline";
      break;
  }
  return verdict;
}

// The played part of the file, read but not played: the format and rules
// versions, then everything from the sound flag to the end (start state,
// frame records, end record). The free header before the sound flag (name,
// date, program version) decides nothing and is left out, so the same
// round sent under another name is the same round.
std::string RoundOfGameReplay(std::span<const std::uint8_t> file) {
  replay::Replay round;
  std::string error;
  if (replay::ReadReplay(file, round, error) != replay::ReadStatus::Ok) return "";
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::span<const std::uint8_t> versions = file.subspan(4, 4);
  const std::span<const std::uint8_t> played = file.subspan(round.PlayedAt);
  const bool done = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, versions.data(), versions.size()) == 1 &&
                    EVP_DigestUpdate(context, played.data(), played.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!done) return "";
  return LowerHex(std::span<const unsigned char>(digest, length));
}

}  // namespace kirruvat::ranking
