// The game's side of "hisc.txt": the all-time best score, read at
// start-up and saved whenever the display stops and the moment a round
// raises it. Where it is kept is the platform's (a ScoreStore); what a
// failure shows is the game's run-time I/O error.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/score_store.h"

namespace kirruvat::shell {

inline constexpr const char* HighScoreFileName = "hisc.txt";

// The value of the text's first word; an empty or blank text reads 0.
// Raises EInOutError 106 when the word is not an optionally signed
// decimal 32-bit number.
std::int32_t ParseHighScore(std::string_view contents);

// The stored value; raises EInOutError with the store's error number.
std::int32_t ReadHighScore(platform::ScoreStore& store);
// Saves a score and returns the value stored: the larger of `value` and
// what the store held. Raises EInOutError on failure.
std::int32_t WriteHighScore(platform::ScoreStore& store, std::int32_t value);

}  // namespace kirruvat::shell
