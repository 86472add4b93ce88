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

// How many bytes a read looks at before it gives up with error 106: far
// more blanks than any score file holds, and small enough that a huge or
// endless file never stalls the start.
inline constexpr std::size_t HighScoreReadLimit = 4096;

// Reads the file; raises EInOutError with the system's error code. Only a
// regular file is read (anything else is error 5, and nothing waits on a
// pipe or a device). A symbolic link is followed only where nobody but the
// player could have planted it: it belongs to the player, or its folder is
// writable by its owner alone (who owns the link too, or is the player).
// Any other link is error 5, and neither it nor what it names is touched.
std::int32_t ReadHighScore(const std::filesystem::path& file);

// Where a write can be watched from outside (tests stop it half-way).
struct HighScoreWriteSteps {
  // Runs when the new value is on the disk in the temporary file beside
  // the old one, just before it replaces the old file.
  std::function<void(const std::filesystem::path& temporary)> BeforeReplace;
  // Runs in an in-place write when the new digits and a blank are over the
  // start of the old contents, just before the file is cut to the digits.
  std::function<void()> BeforeCut;
};

// Saves a score and returns the value written: the larger of `value` and
// the score the file holds now (another game may have saved a better one
// since this one started). Saves of several games are serialised by an
// advisory lock on the folder. Raises EInOutError on failure and never
// leaves the file without a valid value:
// - normally the digits go to a temporary file of a name no other save
//   uses, reach the disk, and then replace the old file in one step (what
//   a save killed half-way left behind is cleared by the next one);
// - a folder that takes no new file (no write permission bit, or refused
//   by the system) gets the digits written over the start of the existing
//   file, followed by a blank, before the file is cut to the digits, so
//   that every moment of the write reads as the old or the new value;
// - a file that holds no valid score is first kept beside it under its
//   name with ".bad" (replacing an older one), and a save that cannot
//   keep it is refused with error 5 rather than destroying it;
// - a file without any write permission bit is refused with error 5 for
//   every user, the administrator too, and so is anything but a regular
//   file.
std::int32_t WriteHighScore(const std::filesystem::path& file, std::int32_t value);
std::int32_t WriteHighScore(const std::filesystem::path& file, std::int32_t value, const HighScoreWriteSteps& steps);

// The game's error code for a system error number (errno), in the
// numbering of the game's error messages.
int HighScoreErrorCode(int error, bool writing);

}  // namespace kirruvat::shell
