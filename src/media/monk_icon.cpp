/*
 * Cuts one 50 by 60 pattern, the third in the row, out of the monk picture, enlarges it by
 * repeating pixels and centres it on an RGBA square that starts fully transparent.
 */
#include "media/monk_icon.h"

#include <cstddef>

namespace kirruvat::media {

IconPixels MonkIcon(const Picture& monk, int size, int scale) {
  constexpr int Pattern = 2, PatternWidth = 50, PatternHeight = 60;
  const Rgb key{0, 255, 0};
  IconPixels icon{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  // Negative when the scaled pattern is larger than the square: size 32 at scale 1 gives left -9
  // and top -14, and the test in the loop then crops the edges.
  const int left = (size - PatternWidth * scale) / 2, top = (size - PatternHeight * scale) / 2;
  for (int y = 0; y < PatternHeight * scale; ++y) {
    for (int x = 0; x < PatternWidth * scale; ++x) {
      const int sourceX = Pattern * PatternWidth + x / scale, sourceY = y / scale;
      if (top + y < 0 || top + y >= size || left + x < 0 || left + x >= size) continue;
      if (sourceX >= monk.Width || sourceY >= monk.Height) continue;
      const Rgb c = monk.Pixels[static_cast<std::size_t>(sourceY) * static_cast<std::size_t>(monk.Width) +
                                static_cast<std::size_t>(sourceX)];
      if (c == key) continue;
      std::uint8_t* out = &icon.Rgba[(static_cast<std::size_t>(top + y) * static_cast<std::size_t>(size) +
                                      static_cast<std::size_t>(left + x)) *
                                     4];
      out[0] = c.R;
      out[1] = c.G;
      out[2] = c.B;
      out[3] = 255;
    }
  }
  return icon;
}

}  // namespace kirruvat::media
