// Presented frames as PNG files: 640 x 480, 8-bit RGB, no metadata, so
// the same frame always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

namespace kirruvat::sim {

class PngWriter {
 public:
  PngWriter();

  // Writes the frame (`pitch` bytes per row, pixels in `format`) to
  // `path`. Returns false with a reason in `error`.
  bool Write(const std::string& path, const std::uint32_t* pixels, int pitch, const platform::PixelFormat& format,
             std::string& error);

 private:
  std::vector<std::uint8_t> Rgb;  // the whole frame as RGB bytes, kept between frames
};

}  // namespace kirruvat::sim
