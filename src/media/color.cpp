/*
 * Builds the palette of the full-screen look and finds which of its entries lies closest to a
 * colour. MakeDisplayPalette takes a table's colours, lays the reserved ones over both ends and
 * calls Finish, which spreads the entries into the channel arrays. Nearest searches those arrays
 * and not Entries, so Finish has to run before the first search and after each change.
 */
#include "media/color.h"

#include <algorithm>
#include <climits>

namespace kirruvat::media {

int ColorTable::UsedCount() const { return static_cast<int>(std::count(Used.begin(), Used.end(), true)); }

void Palette::Finish() {
  for (std::size_t i = 0; i < 256; ++i) {
    Red[i] = Entries[i].R;
    Green[i] = Entries[i].G;
    Blue[i] = Entries[i].B;
  }
}

int Palette::Nearest(Rgb c) const {
  // Two branch-free passes the compiler vectorises: the distances with
  // their smallest value, then the first entry at that distance. Called
  // only when a colour is set, never per pixel.
  alignas(64) std::array<std::int32_t, 256> distance{};
  std::int32_t best = INT32_MAX;
  for (std::size_t i = 0; i < 256; ++i) {
    const std::int32_t dr = Red[i] - c.R;
    const std::int32_t dg = Green[i] - c.G;
    const std::int32_t db = Blue[i] - c.B;
    // The largest possible sum is 3 x 255 x 255 = 195075, far inside 32 bits.
    distance[i] = dr * dr + dg * dg + db * db;
    best = std::min(best, distance[i]);
  }
  // best is one of the stored distances, so the search finds a match and the result stays within
  // 0-255. Two equal entries at 7 and 40 give 7.
  return static_cast<int>(std::find(distance.begin(), distance.end(), best) - distance.begin());
}

Palette MakeDisplayPalette(const ColorTable& table) {
  // The 20 colours an 8-bit display keeps for itself.
  static constexpr std::array<Rgb, 10> low = {{{0, 0, 0},
                                               {128, 0, 0},
                                               {0, 128, 0},
                                               {128, 128, 0},
                                               {0, 0, 128},
                                               {128, 0, 128},
                                               {0, 128, 128},
                                               {192, 192, 192},
                                               {192, 220, 192},
                                               {166, 202, 240}}};
  static constexpr std::array<Rgb, 10> high = {{{255, 251, 240},
                                                {160, 160, 164},
                                                {128, 128, 128},
                                                {255, 0, 0},
                                                {0, 255, 0},
                                                {255, 255, 0},
                                                {0, 0, 255},
                                                {255, 0, 255},
                                                {0, 255, 255},
                                                {255, 255, 255}}};
  Palette palette;
  // Used is not consulted: slots the table never filled are copied too and can be chosen by
  // Nearest.
  palette.Entries = table.Entries;
  std::copy(low.begin(), low.end(), palette.Entries.begin());
  // 246 + 10 = 256, so the second block ends exactly at the last entry.
  std::copy(high.begin(), high.end(), palette.Entries.begin() + 246);
  palette.Finish();
  return palette;
}

}  // namespace kirruvat::media
