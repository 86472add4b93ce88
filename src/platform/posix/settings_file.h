// The desktop's settings file, $XDG_CONFIG_HOME/kirruvat/settings.ini: read
// at start-up, written whole and atomically whenever a setting changes in
// play. What it holds is the shell's business; this only moves the text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kirruvat::platform::posix {

// $XDG_CONFIG_HOME/kirruvat/settings.ini, or ~/.config/... when that is
// unset, empty or relative (as the XDG rules say); empty when neither it
// nor HOME is set.
[[nodiscard]] std::filesystem::path SettingsPath();

// The file's text; nothing when there is no file. A file that is there but
// cannot be read (or is not a regular file, or is larger than any settings
// file) gives nothing and `error` says why.
[[nodiscard]] std::optional<std::string> ReadSettingsFile(const std::filesystem::path& path, std::string& error);

// Writes a new file beside it, flushes it to the disk and renames it over
// the old one, so a crash leaves the old settings or the new, never half.
// Makes the folder when missing. False and `error` on failure.
bool WriteSettingsFile(const std::filesystem::path& path, std::string_view text, std::string& error);

}  // namespace kirruvat::platform::posix
