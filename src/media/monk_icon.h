// The program's icon, drawn from the monk picture: his upright pattern on
// a transparent square. The window's icon and the installed icon file are
// both made by it.
#pragma once

#include <cstdint>
#include <vector>

#include "media/bmp.h"

namespace kirruvat::media {

struct IconPixels {
  int Size = 0;
  // Size x Size pixels, row by row, as bytes R, G, B, A.
  std::vector<std::uint8_t> Rgba;
};

// The monk's upright pattern scaled by `scale` and centred on a square of
// `size` pixels; the picture's key colour stays transparent.
[[nodiscard]] IconPixels MonkIcon(const Picture& monk, int size, int scale);

}  // namespace kirruvat::media
