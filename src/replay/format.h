// The replay file (.kvr): what decides a round, from its set-up to the
// moment its game-over screen is left, laid out as docs/replay-format.md
// describes. The types here are what the writer takes and the reader gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "core/game_fields.h"
#include "core/game_vars.h"
#include "shell/dxinput.h"

namespace kirruvat::replay {

// "KVR" and Ctrl+Z: a file passed through a text conversion is caught.
inline constexpr std::array<std::uint8_t, 4> Magic = {0x4B, 0x56, 0x52, 0x1A};
inline constexpr std::uint16_t FormatVersion = 1;
// Raised whenever a change to the game's rules makes an old round play
// out differently; a replay of other rules cannot be verified.
inline constexpr std::uint16_t RulesVersion = 1;

// Limits that keep a damaged or hostile file from costing the reader
// (or the ranking server) more than a real round ever could. The longest
// round without eye chains is easy mode on the slowest clock the timing
// rules let through: 1 set-up call, 214 of the board intro, 12,000 of play
// (120 s of time drained at 10 ms a call at best) and 3,600 of the
// game-over screen, 15,815 calls; at 60 Hz an easy round is 11,015 (about
// three minutes) and a normal one 7,415. Each eye chain step gives back at
// most 5 s of time. Every limit is well past all of that.
inline constexpr std::size_t MaxFileBytes = 16U << 20;
inline constexpr std::size_t MaxNameBytes = 64;
inline constexpr std::size_t MaxVersionBytes = 32;
// Eleven minutes at 60 Hz, over three times an easy round: eye chains
// would have to give back more than 80 times 5 s.
inline constexpr std::uint32_t MaxFrames = 40'000;
inline constexpr std::uint32_t MaxPollsPerFrame = 8;  // a frame polls at most twice
// F1 and Alt+Up: a held key repeats about 30 times a second at most;
// this is that for those eleven minutes.
inline constexpr std::uint32_t MaxKeyCommands = 20'000;
// Each one restarts the display (a mode change of the screen on a real
// one); this is one every 0.7 s for those eleven minutes.
inline constexpr std::uint32_t MaxDisplaySwitches = 1'000;
// The timing rules: no display paces the game faster than about 85 frame
// calls a second on the whole, nor 100 a second over any 60 calls (a
// clock run fast and hidden by one long stall is caught by the second).
inline constexpr std::uint64_t MinMeanLag = 11;  // ms per drawn call
inline constexpr std::uint32_t LagWindowCalls = 60;
inline constexpr std::uint64_t MinWindowLag = 600;  // ms for LagWindowCalls drawn calls
inline constexpr std::uint64_t HeldMask = (std::uint64_t{1} << 36) - 1;

// The free header: nothing in it decides the round.
struct Header {
  std::string PlayerName;  // UTF-8, may be empty
  std::uint16_t Year = 0;  // UTC; all zero when unknown (the runner)
  std::uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  std::string ProgramVersion;  // printable ASCII
};

// Everything the round starts from, taken just before gsNewRound deals it.
struct StartState {
  core::GameVariables Game;
  std::uint32_t RandSeed = 0;
  std::uint64_t States = 0;    // DXInput1.States
  std::uint64_t LastHeld = 0;  // the held set of the previous poll
  bool SoundPresent = true;    // whether cues are played and cleared
};

enum class EndReason : std::uint8_t {
  GameOverLeft = 1,   // button 1 on the game-over screen
  GameOverClock = 2,  // the game-over screen's 3600 frames ran out
  Reset = 3,          // Alt+Down
  Exit = 4,           // Esc, or the window was closed
  Cut = 5,            // the recording stopped (the runner's last frame)
};

struct EndRecord {
  EndReason Reason = EndReason::Cut;
  bool Finished = false;  // the round reached its time-out
  std::int32_t Score = 0;
  std::uint32_t Frames = 0;   // frame calls that ran (drawn)
  std::uint32_t Undrawn = 0;  // frame calls the display could not draw
  std::uint64_t LagSum = 0;   // sum of the drawn calls' LagCounts, ms
  std::uint64_t Digest = 0;   // of the game state at the end
};

// Between two frame calls: a key command that acted on the game.
enum class Command : std::uint8_t {
  ToggleLag = 1,      // F1
  SwitchDisplay = 2,  // Alt+Up
};

// Record tags of the frame stream.
inline constexpr std::uint8_t TagEnd = 0x00;
inline constexpr std::uint8_t TagUndrawn = 0x03;
inline constexpr std::uint8_t TagFrame = 0x80;  // | number of polls

// The bytes of one game variable in the state image, by its type: a
// 32-bit number in four, anything else in one, an array entry by entry
// from the field's first entry on.
template <class Value>
constexpr std::size_t ImageBytesOf(std::size_t first = 0) {
  if constexpr (std::is_same_v<Value, std::int32_t>) {
    return 4;
  } else if constexpr (core::IsEntries<Value>) {
    return (std::tuple_size_v<Value> - first) * ImageBytesOf<typename Value::value_type>();
  } else {
    static_assert(
        std::is_same_v<Value, std::uint8_t> || std::is_same_v<Value, std::int8_t> || std::is_same_v<Value, bool>,
        "a game variable of a type the state image has no encoding for");
    return 1;
  }
}

inline constexpr std::size_t GameImageBytes = [] {
  std::size_t bytes = 0;
  core::ForEachField([&bytes]<class Vars, class Value>(const core::FieldInfo<Vars, Value>& field) {
    bytes += ImageBytesOf<Value>(field.First);
  });
  return bytes;
}();

// The game state a digest covers, in its fixed layout (also the start
// record's): every game variable, the generator, the input states.
inline constexpr std::size_t StateBytes = GameImageBytes + 4 + 8 + 8;
// Stored replays of version 1 hold images of this length: a game variable
// added to the table is a new format version.
static_assert(FormatVersion != 1 || StateBytes == 375, "the state image changed: raise FormatVersion");
using StateImage = std::array<std::uint8_t, StateBytes>;
[[nodiscard]] StateImage ImageOf(const core::GameVariables& game, std::uint32_t randSeed, std::uint64_t states,
                                 std::uint64_t lastHeld);
// 64-bit FNV-1a of the image: a check of sameness, not a signature (the
// re-simulation is what a forger cannot get round).
[[nodiscard]] std::uint64_t Digest(const StateImage& image);

}  // namespace kirruvat::replay
