// Every global variable of the game, in one place, named as the game names
// them. They keep their values across frames and rounds; each state
// section reads and writes them directly. Zero at program start except
// where FormCreate sets them.
#pragma once

#include <array>
#include <cstdint>

namespace kirruvat::core {

enum TGameState : std::uint8_t {
  gsReset = 0,
  gsSplash = 1,
  gsTitle = 2,
  gsNewRound = 3,
  gsBoardIntro = 4,
  gsPlay = 5,
};

enum TMonkDir : std::int32_t { mdRight = 1, mdDown = 2, mdLeft = 3, mdUp = 4 };

enum TCue : std::int32_t {
  cueNone = 0,
  cueStart = 1,
  cueChain = 2,
  cueLogo = 3,
  cueScroll = 4,
  cueStep = 5,
  cueEye = 6,
  cueGameOver = 7,
};

inline constexpr int BoardColumns = 13;
inline constexpr int BoardRows = 9;
inline constexpr int BoardCells = BoardColumns * BoardRows;

// Cells are stored column by column, as the game's loops run.
[[nodiscard]] constexpr int CellIndex(int c, int r) { return c * BoardRows + r; }

// Pixels per frame step, indexed by Level 1..10. Level 7 is slower than 6:
// that is how the game has always played.
inline constexpr std::array<std::int32_t, 11> SpeedTable = {0, 1, 2, 3, 4, 6, 8, 4, 6, 8, 12};

struct GameVariables {
  std::uint8_t GameState = gsReset;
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
  std::array<std::uint8_t, BoardCells> Board{};
  std::array<std::uint8_t, BoardCells> VanishTicks{};
  // Indexed by cell code 1..5; entry 0 is unused.
  std::array<std::uint8_t, 6> FlashOn{};
  std::array<std::int32_t, 6> FlashLevel{};

  friend bool operator==(const GameVariables&, const GameVariables&) = default;
};

}  // namespace kirruvat::core
