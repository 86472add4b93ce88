// Reads the Windows device-independent bitmaps the pictures are kept in:
// 8-bit palettised and 24-bit true colour, uncompressed.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "media/color.h"

namespace kirruvat::media {

struct Picture {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;
  std::vector<Rgb> Palette;  // 256 entries for a palettised picture, empty otherwise
  std::vector<Rgb> Pixels;   // Width * Height, top row first
};

class BmpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws BmpError for anything but a well-formed 8- or 24-bit BMP.
Picture DecodeBmp(std::span<const std::uint8_t> file);

}  // namespace kirruvat::media
