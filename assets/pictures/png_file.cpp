/*
 * Streams a picture to disk through libpng, asking the callback for each pixel and handing over
 * one packed row at a time, top row first.
 */
#include "png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kirruvat::assets {

void WriteRgbPng(const std::string& path, int width, int height,
                 const std::function<std::uint32_t(int x, int y)>& pixel) {
  // Closes the file on return or throw; libpng only borrows the handle.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) throw std::runtime_error("libpng failed to start");
  // Returns 0 at first; a later libpng error jumps back here with a nonzero value, so this must
  // precede the writing calls.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed writing " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = pixel(x, y);
      // The casts keep the low byte: 0x112233 is stored as 0x11, 0x22, 0x33, and bits above the
      // red are dropped.
      row[static_cast<std::size_t>(x) * 3] = static_cast<std::uint8_t>(c >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<std::uint8_t>(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace kirruvat::assets
