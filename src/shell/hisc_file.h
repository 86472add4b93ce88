// "hisc.txt": the all-time best score, one signed decimal number with no
// line break, read at start-up and written whenever the display stops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kirruvat::shell {

inline constexpr const char* HighScoreFileName = "hisc.txt";

// The value of the file's first word; an empty or blank file reads 0.
// Characters 0..32 separate words, Ctrl+Z ends the file, a word counts
// with its first 32 characters. Raises EInOutError 106 when the word is
// not an optionally signed decimal 32-bit number.
std::int32_t ParseHighScore(std::string_view contents);
// Reads the file; raises EInOutError with the system's error code.
std::int32_t ReadHighScore(const std::filesystem::path& file);

// Where a write can be watched from outside (tests stop it half-way).
struct HighScoreWriteSteps {
  // Runs when the new value is on the disk in the temporary file beside
  // the old one, just before it replaces the old file.
  std::function<void(const std::filesystem::path& temporary)> BeforeReplace;
};

// Writes the value as bare decimal digits; raises EInOutError on failure
// and never leaves the file without a value: the digits go to a temporary
// file in the same folder, reach the disk, and then replace the old file
// in one step. A file without any write permission bit is refused with
// error 5 for every user, the administrator too (whom the system itself
// would let write): to the player such a file is read-only, and a rename
// would otherwise replace it without asking. A folder that takes no new
// file (no write permission bit, or refused by the system) gets the value
// written into the existing file in place.
void WriteHighScore(const std::filesystem::path& file, std::int32_t value);
void WriteHighScore(const std::filesystem::path& file, std::int32_t value, const HighScoreWriteSteps& steps);

// The game's error code for a system error number (errno), in the
// numbering of the game's error messages.
int HighScoreErrorCode(int error, bool writing);

}  // namespace kirruvat::shell
