// The game-over screen's pass word: a four-digit code derived from the
// final score, which the ranking page checks against the score the player
// reports, and the address of that page. Both are fixed settings of the
// program and live here, in one place.
#pragma once

#include <cstdint>

#include "core/arith.h"

namespace kirruvat::screens {

// code = ((Score * M + A) mod N) + B. With B = 1000 and N = 9000 every
// non-negative dividend gives 1000..9999, four digits. M is small enough
// that Score * M + A stays inside 32 bits for every score up to 1058392,
// far above what a game scores; beyond that the product wraps around,
// the remainder can turn negative and the code loses its four digits, as
// the ranking page expects of such scores.
inline constexpr std::int32_t VerificationMultiplier = 2029;  // M
inline constexpr std::int32_t VerificationAddend = 5147;      // A
inline constexpr std::int32_t VerificationModulus = 9000;     // N
inline constexpr std::int32_t VerificationOffset = 1000;      // B

// A deployment names its own ranking page when it builds the game
// (cmake -DKIRRUVAT_RANKING_URL=...).
#ifndef KIRRUVAT_RANKING_URL
#define KIRRUVAT_RANKING_URL "http://www.tolbrek-soft.example/kirruvat/ranking/"
#endif
inline constexpr const char* RankingPageAddress = KIRRUVAT_RANKING_URL;
// The address the game-over screen shows: the build's, unless the platform
// knows better as it starts (the browser: the ranking serving the page).
inline const char* ShownRankingAddress = RankingPageAddress;

[[nodiscard]] constexpr std::int32_t VerificationCode(std::int32_t score) {
  using namespace core;
  return Add(Mod(Add(Mul(score, VerificationMultiplier), VerificationAddend), VerificationModulus), VerificationOffset);
}

}  // namespace kirruvat::screens
