// The input script: what the player holds and presses, frame call by
// frame call. Parsing is a pure function over the text (no files, no
// game), so it can be tested and fuzzed on its own.
//
//   FRAME hold STATE...                  held from call FRAME on
//   FRAME release STATE...               no longer held from FRAME on
//   FRAME key KEY [alt] [shift] [ctrl]   one key-down before call FRAME
//   FRAME stall MS                       the loop stalls MS ms before FRAME
//   FRAME hide                           the display cannot draw from FRAME on
//   FRAME show                           it can again from FRAME on
//
// While hidden, each frame call returns at once (an undrawn call, as when
// the window is minimised): nothing is presented, so the virtual clock
// stands still unless a stall moves it.
//
// `#` starts a comment; blank lines are ignored; FRAME numbers never
// decrease.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirruvat::sim {

enum class CommandKind { Hold, Release, Key, Stall, Hide, Show };

struct Command {
  std::uint64_t Frame = 0;
  CommandKind Kind = CommandKind::Hold;
  int Line = 0;  // 1-based line of the script
  // Hold, Release: the states (0 up, 1 down, 2 left, 3 right, 4 button1,
  // 5 button2) in the order written.
  std::vector<int> States;
  // Key: the virtual-key code and its modifiers.
  std::uint16_t Key = 0;
  bool Alt = false, Shift = false, Ctrl = false;
  // Stall: milliseconds.
  std::uint64_t Millis = 0;

  friend bool operator==(const Command&, const Command&) = default;
};

struct ScriptError {
  int Line = 0;
  std::string Message;  // one line, printable ASCII
};

struct ParsedScript {
  std::vector<Command> Commands;     // in file order
  std::optional<ScriptError> Error;  // the first error; Commands is then empty
};

[[nodiscard]] ParsedScript ParseScript(std::string_view text);

// Virtual-key code of a key name (F1 Esc Up Down Left Right Space Enter Z
// X, exactly so spelt) or of a decimal code 1..255.
[[nodiscard]] std::optional<std::uint16_t> KeyCode(std::string_view name);

}  // namespace kirruvat::sim
