// The one seam between the ranking and the game's replay verifier: a
// submitted replay goes in, a verdict with the re-simulated score comes
// out. Everything else in the server sees only this header, so the
// verifier it runs is chosen in one place (verifier.cpp, or a test's own).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kirruvat::ranking {

enum class Mode { Normal, Easy };

struct Verdict {
  enum class Status { Verified, Mismatch, Invalid };
  Status status = Status::Invalid;
  std::int32_t score = 0;  // the re-simulated score; meaningful when Verified
  Mode mode = Mode::Normal;
  std::string message;  // the verifier's own words, shown to the player on a refusal
};

// Must be safe to call from several threads at once.
using Verifier = std::function<Verdict(std::span<const std::uint8_t> replay)>;

// The game's own verifier: the round re-simulated with the game's rules.
Verdict VerifyWithGame(std::span<const std::uint8_t> replay);

}  // namespace kirruvat::ranking
