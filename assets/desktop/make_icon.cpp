// Makes the program's icon from the monk picture: his upright pattern,
// doubled, on a transparent 128 x 128 square.
//   kirruvat-make-icon <item00.bmp> <icon.png>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "media/bmp.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kirruvat-make-icon <item00.bmp> <icon.png>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const kirruvat::media::Picture monk = kirruvat::media::DecodeBmp(file);

  constexpr int size = 128, scale = 2, pattern = 2, patternWidth = 50, patternHeight = 60;
  constexpr int left = (size - patternWidth * scale) / 2, top = (size - patternHeight * scale) / 2;
  std::vector<png_byte> rgba(std::size_t{size} * size * 4, 0);
  for (int y = 0; y < patternHeight * scale; ++y) {
    for (int x = 0; x < patternWidth * scale; ++x) {
      const kirruvat::media::Rgb c =
          monk.Pixels[static_cast<std::size_t>((y / scale) * monk.Width + pattern * patternWidth + x / scale)];
      if (c == kirruvat::media::Rgb{0, 255, 0}) continue;  // the key colour stays transparent
      png_byte* out = &rgba[(static_cast<std::size_t>(top + y) * size + static_cast<std::size_t>(left + x)) * 4];
      out[0] = c.R;
      out[1] = c.G;
      out[2] = c.B;
      out[3] = 255;
    }
  }

  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<std::size_t>(y) * size * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  return 0;
}
