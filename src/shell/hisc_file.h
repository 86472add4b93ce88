// "hisc.txt": the all-time best score, one signed decimal number with no
// line break, read at start-up and written whenever the display stops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kirruvat::shell {

inline constexpr const char* HighScoreFileName = "hisc.txt";

// The value of the file's first word; an empty or blank file reads 0.
// Raises EInOutError 106 when the word is not a 32-bit signed number.
std::int32_t ParseHighScore(std::string_view contents);
// Reads the file; raises EInOutError with the system's error code.
std::int32_t ReadHighScore(const std::filesystem::path& file);
// Writes the value as bare decimal digits; raises EInOutError on failure
// and never leaves the file without a value.
void WriteHighScore(const std::filesystem::path& file, std::int32_t value);

}  // namespace kirruvat::shell
