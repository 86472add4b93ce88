/*
 * Converts the player's settings between file text, key presses, command-line options and
 * PlayerSettings. ParseSettings starts from the defaults and lets each readable line overwrite one
 * field. ParseCommandLine fills optionals, which ApplyCommandLine lays over the settings, so it
 * has to run after the file is read for the options to win. ReadVolume serves both the file and
 * the command line, which keeps their ranges equal, and FormatSettings writes only names and words
 * that SetNamed and ReadSwitch take back.
 */
#include "shell/settings.h"

#include <algorithm>
#include <charconv>

namespace kirruvat::shell {
namespace {

constexpr std::uint16_t VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116, VK_F6 = 117, VK_F7 = 118, VK_F8 = 119;

// The result is a view into the same text and lives no longer than it. Counting '\r' as a blank
// lets files with CR LF line ends parse, since ParseSettings cuts at '\n' only.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<int> ReadVolume(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test makes the whole text count: "50%" stops at the percent sign and is refused, as
  // are an empty text, "+5" and "101".
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 100) return std::nullopt;
  return value;
}

// Matches exact lower-case words only: "True" gives nullopt, which SetNamed passes on as a value
// it cannot take.
std::optional<bool> ReadSwitch(std::string_view text) {
  if (text == "true" || text == "on" || text == "1" || text == "yes") return true;
  if (text == "false" || text == "off" || text == "0" || text == "no") return false;
  return std::nullopt;
}

// Sets the named setting from its text; false when the value is not one
// the setting takes. Unknown names are accepted and ignored.
bool SetNamed(PlayerSettings& settings, std::string_view name, std::string_view value) {
  if (name == "music_volume" || name == "cue_volume") {
    const std::optional<int> volume = ReadVolume(value);
    if (!volume) return false;
    (name == "music_volume" ? settings.MusicVolume : settings.CueVolume) = *volume;
    return true;
  }
  bool* target = name == "mute"          ? &settings.Mute
                 : name == "symbol_mode" ? &settings.SymbolMode
                 : name == "calm_mode"   ? &settings.CalmMode
                                         : nullptr;
  if (target == nullptr) return true;
  const std::optional<bool> on = ReadSwitch(value);
  if (!on) return false;
  *target = *on;
  return true;
}

const char* OnOff(bool on) { return on ? "true" : "false"; }

}  // namespace

ReadSettings ParseSettings(std::string_view text) {
  ReadSettings read;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // On a last line without a newline, end is npos and the whole rest is removed, which ends the
    // loop. npos + 1 would wrap to 0, remove nothing and loop for ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank and comment lines are skipped, so the number in the warning is the one
    // an editor shows.
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    // The npos test must come first, since both substr calls rely on a real position. Only the
    // first '=' splits: "mute = a = b" has the value "a = b", which is refused.
    const bool ok = equals != std::string_view::npos &&
                    SetNamed(read.Settings, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    if (!ok && read.Warning.empty()) {
      read.Warning = "line " + std::to_string(lineNumber) + " (\"" + std::string(line.substr(0, 60)) +
                     "\") is not a setting; what cannot be read keeps its default";
    }
  }
  return read;
}

// Only the five known settings are written, so comments and unknown keys of a parsed file do not
// survive a round trip through PlayerSettings.
std::string FormatSettings(const PlayerSettings& settings) {
  std::string text = "# Kirruvat's settings; the game rewrites this file when they change in play.\n";
  text += "music_volume = " + std::to_string(settings.MusicVolume) + "\n";
  text += "cue_volume = " + std::to_string(settings.CueVolume) + "\n";
  text += std::string("mute = ") + OnOff(settings.Mute) + "\n";
  text += std::string("symbol_mode = ") + OnOff(settings.SymbolMode) + "\n";
  text += std::string("calm_mode = ") + OnOff(settings.CalmMode) + "\n";
  return text;
}

// True means the key was taken, not that anything changed: F6 at volume 100 returns true and
// leaves 100. A caller that needs to know compares the settings before and after.
bool ApplySettingsKey(PlayerSettings& settings, std::uint16_t key, bool alt) {
  if (alt) return false;
  // Volumes need not be multiples of the step: 95 goes up to 100, and the next step down gives 90,
  // not 85.
  const auto step = [](int& volume, int by) { volume = std::clamp(volume + by, 0, 100); };
  switch (key) {
    case VK_F2: settings.SymbolMode = !settings.SymbolMode; return true;
    case VK_F3: settings.CalmMode = !settings.CalmMode; return true;
    case VK_F4: settings.Mute = !settings.Mute; return true;
    case VK_F5: step(settings.MusicVolume, -VolumeStep); return true;
    case VK_F6: step(settings.MusicVolume, VolumeStep); return true;
    case VK_F7: step(settings.CueVolume, -VolumeStep); return true;
    case VK_F8: step(settings.CueVolume, VolumeStep); return true;
    default: return false;
  }
}

// Every argument is read, even after an error or --help, and acting on the result is left to the
// caller. When an option is repeated the last one wins: "--mute --no-mute" leaves Mute false.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  // Keeps the first message, because later ones may only follow from it: "--volume 5" fails on
  // both words, and the report names --volume.
  const auto fail = [&line](std::string message) {
    if (line.Error.empty()) line.Error = std::move(message);
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Moves i on to the value, so the loop does not read it again as an option. The next argument
    // is taken whatever it looks like: "--replay --mute" names a file "--mute" and leaves Mute
    // unset.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= arguments.size()) {
        fail(std::string(argument) + " needs a value");
        return std::nullopt;
      }
      return arguments[++i];
    };
    const auto volume = [&](std::optional<int>& into) {
      if (const auto text = value()) {
        if (const auto v = ReadVolume(*text)) {
          into = *v;
        } else {
          fail(std::string(argument) + " takes a whole number from 0 to 100, not '" + std::string(*text) + "'");
        }
      }
    };
    if (argument == "--help" || argument == "-h") {
      line.Help = true;
    } else if (argument == "--version") {
      line.Version = true;
    } else if (argument == "--window") {
      line.Window = true;
    } else if (argument == "--replay") {
      if (const auto file = value()) line.ReplayFile = std::string(*file);
    } else if (argument == "--music-volume") {
      volume(line.MusicVolume);
    } else if (argument == "--cue-volume") {
      volume(line.CueVolume);
    } else if (argument == "--mute") {
      line.Mute = true;
    } else if (argument == "--no-mute") {
      line.Mute = false;
    } else if (argument == "--symbols") {
      line.SymbolMode = true;
    } else if (argument == "--no-symbols") {
      line.SymbolMode = false;
    } else if (argument == "--calm") {
      line.CalmMode = true;
    } else if (argument == "--no-calm") {
      line.CalmMode = false;
    } else {
      fail("unknown option '" + std::string(argument) + "' (--help lists the options)");
    }
  }
  return line;
}

void ApplyCommandLine(const CommandLine& line, PlayerSettings& settings) {
  if (line.MusicVolume) settings.MusicVolume = *line.MusicVolume;
  if (line.CueVolume) settings.CueVolume = *line.CueVolume;
  // Tests whether the option was given, not what it says, so --no-mute, which holds false, still
  // overrides "mute = true" from the file.
  if (line.Mute) settings.Mute = *line.Mute;
  if (line.SymbolMode) settings.SymbolMode = *line.SymbolMode;
  if (line.CalmMode) settings.CalmMode = *line.CalmMode;
}

std::string UsageText() {
  return "Usage: kirruvat [OPTION]...\n"
         "Steer a walking monk over coloured panels and make chains before time runs out.\n"
         "\n"
         "  --window             start in a 640 x 480 window instead of full screen\n"
         "  --replay FILE        watch a recorded round (.kvr) instead of playing\n"
         "  --music-volume N     the tune's volume, 0 to 100 per cent (F5 / F6 in play)\n"
         "  --cue-volume N       the spoken cues' volume, 0 to 100 per cent (F7 / F8)\n"
         "  --mute, --no-mute    silence the tune and the cues, or not (F4)\n"
         "  --symbols, --no-symbols\n"
         "                       a shape on each panel colour, for colour-blind players (F2)\n"
         "  --calm, --no-calm    flashing colours change at most twice a second (F3)\n"
         "  --help               print this and exit\n"
         "  --version            print the version and exit\n"
         "\n"
         "Settings changed in play are kept in $XDG_CONFIG_HOME/kirruvat/settings.ini\n"
         "(~/.config/kirruvat/settings.ini); the options above apply to one run.\n"
         "Check recorded rounds with: kirruvat-sim --verify FILE...\n";
}

}  // namespace kirruvat::shell
