// The player's comfort settings: volumes, mute, symbol mode, calm mode.
// None of them is part of the game: they change what is heard and how
// panels and flashing colours look, never a variable of the game, a random
// draw or a frame's timing, so a replay plays the same with any of them.
// One model for the desktop's settings file, its keys and its command
// line, and for the browser page's controls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kirruvat::shell {

struct PlayerSettings {
  int MusicVolume = 100;  // per cent, 0..100
  int CueVolume = 100;    // per cent, 0..100
  bool Mute = false;
  bool SymbolMode = false;
  bool CalmMode = false;

  friend bool operator==(const PlayerSettings&, const PlayerSettings&) = default;
};

inline constexpr int VolumeStep = 10;

// What a settings file held. A line that cannot be read leaves its setting
// at the default and gives one warning for the whole file.
struct ReadSettings {
  PlayerSettings Settings;
  std::string Warning;  // empty: the file was sound
};

// `key = value` lines; `#` starts a comment line; unknown keys are kept
// quiet (a newer version's settings), damaged lines are not.
[[nodiscard]] ReadSettings ParseSettings(std::string_view text);
[[nodiscard]] std::string FormatSettings(const PlayerSettings& settings);

// The keys of the settings, which no game command uses: F2 symbol mode,
// F3 calm mode, F4 mute, F5/F6 music volume down/up, F7/F8 cue volume
// down/up. Returns whether the key was one of them (with Alt, none is).
bool ApplySettingsKey(PlayerSettings& settings, std::uint16_t key, bool alt);

// The program's command line.
struct CommandLine {
  bool Help = false;
  bool Version = false;
  bool Window = false;                    // start in the 640 x 480 window
  std::optional<std::string> ReplayFile;  // --replay FILE: watch a round
  // The settings given on the command line, over those of the file.
  std::optional<int> MusicVolume, CueVolume;
  std::optional<bool> Mute, SymbolMode, CalmMode;
  std::string Error;  // not empty: the line cannot be used (exit 2)
};

[[nodiscard]] CommandLine ParseCommandLine(std::span<const std::string_view> arguments);
void ApplyCommandLine(const CommandLine& line, PlayerSettings& settings);
// What --help prints.
[[nodiscard]] std::string UsageText();

}  // namespace kirruvat::shell
