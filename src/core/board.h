// The board: its grid of cells on the screen, the cell codes, and the
// picture items that draw the cells, the monk and the scroll. Every rule
// and drawing that places something on the grid takes its numbers here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kirruvat::core {

inline constexpr int BoardColumns = 13;
inline constexpr int BoardRows = 9;
inline constexpr int BoardCells = BoardColumns * BoardRows;

// Cells are stored column by column, as the game's loops run.
[[nodiscard]] constexpr int CellIndex(int c, int r) { return c * BoardRows + r; }

// Cell codes. 1..4 are the colours, in the order a step turns them; a
// standing panel (1..5) plus VanishingOffset is its vanishing form.
inline constexpr std::uint8_t RedPanel = 1;
inline constexpr std::uint8_t BluePanel = 2;
inline constexpr std::uint8_t YellowPanel = 3;
inline constexpr std::uint8_t GreenPanel = 4;
inline constexpr std::uint8_t EyePanel = 5;
inline constexpr std::uint8_t VanishingOffset = 5;
inline constexpr std::uint8_t VanishingEyePanel = EyePanel + VanishingOffset;
inline constexpr std::int32_t ColourCount = 4;  // a random colour is RedPanel + Random(ColourCount)

[[nodiscard]] constexpr bool IsStanding(std::int32_t code) { return code <= EyePanel; }

// Picture items: a cell's code is also the item that draws its panel.
inline constexpr std::size_t MonkItem = 0;
inline constexpr std::size_t ScrollItem = 11;

// Grid geometry, in pixels of the 640 x 480 surface. The monk's grid
// point of cell (c, r) is (GridLeft + CellSize c, GridTop + CellSize r),
// the panel's top-left corner (GridLeft + CellSize c, BoardTop + CellSize r).
// GridLeft and GridTop are below CellSize, so (MonkX div CellSize, MonkY
// div CellSize) is the cell under the monk.
inline constexpr std::int32_t CellSize = 48;
inline constexpr std::int32_t GridLeft = 8;
inline constexpr std::int32_t GridTop = 30;
inline constexpr std::int32_t BoardTop = 48;
inline constexpr std::int32_t GridRight = GridLeft + (BoardColumns - 1) * CellSize;
inline constexpr std::int32_t GridBottom = GridTop + (BoardRows - 1) * CellSize;
static_assert(GridRight == 584 && GridBottom == 414);
// The scroll on cell (c, r) has ScrollX = ScrollLeft + CellSize c and
// ScrollY = ScrollTop + CellSize r; its picture is drawn a cell lower.
inline constexpr std::int32_t ScrollLeft = 6;
inline constexpr std::int32_t ScrollTop = 12;

}  // namespace kirruvat::core
