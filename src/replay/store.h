// The game's replay folder: every round saved as YYYYMMDD-HHMMSS-SCORE.kvr
// (UTC), keeping the 50 most recent and the 10 best. Only files named
// that way are ever removed; anything else in the folder is left alone.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kirruvat::replay {

inline constexpr std::size_t KeepRecent = 50;
inline constexpr std::size_t KeepBest = 10;

// The name of a replay saved at `when` (UTC) with `score`.
[[nodiscard]] std::string ReplayName(std::time_t when, std::int32_t score);
// The score in a name of that form; nothing for any other name.
[[nodiscard]] std::optional<std::int32_t> ScoreInName(const std::string& name);

// Writes the file into `folder` (made if missing) under a fresh name,
// then prunes. Throws std::runtime_error (or a filesystem error) when the
// file cannot be written; pruning problems are passed over.
std::filesystem::path SaveReplay(const std::filesystem::path& folder, std::span<const std::uint8_t> file,
                                 std::time_t when, std::int32_t score);

}  // namespace kirruvat::replay
