// A copy of the game variables with one field more, for the tests that
// show the field table's check refusing a field it does not describe.
// Kept field for field as core/game_vars.h (FieldsOf names each of them).
#pragma once

#include <array>
#include <cstdint>

#include "core/game_vars.h"

namespace kirruvat::testing {

struct GameVariablesPlusOne {
  std::uint8_t GameState = core::gsReset;
  std::int32_t MonkX = 0, MonkY = 0;
  std::int32_t MonkDir = 0;
  std::int32_t LastColor = 0;
  std::int32_t ChainLength = 0;
  std::int32_t Score = 0;
  std::int32_t PopupPending = 0;
  std::int32_t PopupX = 0, PopupY = 0;
  std::int32_t Level = 0;
  std::int32_t Radius = 0;
  std::int32_t Ticks = 0;
  std::int32_t ChainCount = 0;
  std::int32_t ChainScore = 0;
  std::int32_t PendingCue = 0;
  std::int32_t TodayBest = 0;
  std::int32_t GrandBest = 0;
  std::int32_t ScrollCharge = 0;
  std::int32_t ScrollX = 0, ScrollY = 0;
  std::int32_t ScrollColor = 0;
  std::int32_t GameOverTicks = 0;
  std::int32_t Mode = 0;
  bool BobRising = false;
  bool ShowLag = false;
  std::int8_t BobPhase = 0;
  // The new field, where a flag would fit in the struct's padding: its
  // size alone would not give it away.
  bool Added = false;
  std::array<std::uint8_t, core::BoardCells> Board{};
  std::array<std::uint8_t, core::BoardCells> VanishTicks{};
  std::array<std::uint8_t, 6> FlashOn{};
  std::array<std::int32_t, 6> FlashLevel{};
};

}  // namespace kirruvat::testing
