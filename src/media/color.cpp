#include "media/color.h"

#include <algorithm>

namespace kirruvat::media {

int ColorTable::UsedCount() const { return static_cast<int>(std::count(Used.begin(), Used.end(), true)); }

int Palette::Nearest(Rgb c) const {
  // Branch-free over all entries so the compiler can vectorise it; called
  // only when a colour is set, never per pixel.
  std::array<std::int32_t, 256> distance{};
  for (std::size_t i = 0; i < 256; ++i) {
    const std::int32_t dr = std::int32_t{Entries[i].R} - c.R;
    const std::int32_t dg = std::int32_t{Entries[i].G} - c.G;
    const std::int32_t db = std::int32_t{Entries[i].B} - c.B;
    distance[i] = dr * dr + dg * dg + db * db;
  }
  return static_cast<int>(std::min_element(distance.begin(), distance.end()) - distance.begin());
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
  palette.Entries = table.Entries;
  std::copy(low.begin(), low.end(), palette.Entries.begin());
  std::copy(high.begin(), high.end(), palette.Entries.begin() + 246);
  return palette;
}

}  // namespace kirruvat::media
