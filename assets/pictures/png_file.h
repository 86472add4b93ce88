// Writes an 8-bit RGB PNG with no metadata, so that the same pixels
// always give the same bytes: the pictures generator's contact sheets and
// the README's screenshots of the symbol look are committed files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kirruvat::assets {

// `pixel(x, y)` gives the colour at (x, y) as 0xRRGGBB. Throws
// std::runtime_error when the file cannot be written.
void WriteRgbPng(const std::string& path, int width, int height,
                 const std::function<std::uint32_t(int x, int y)>& pixel);

}  // namespace kirruvat::assets
