// Makes the program's icon file from the monk picture: his upright
// pattern, doubled, on a transparent 128 x 128 square (the window's icon
// is the same drawing at 64 x 64).
//   kirruvat-make-icon <item00.bmp> <icon.png>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "media/bmp.h"
#include "media/monk_icon.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kirruvat-make-icon <item00.bmp> <icon.png>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const kirruvat::media::Picture monk = kirruvat::media::DecodeBmp(file);

  constexpr int size = 128, scale = 2;
  const kirruvat::media::IconPixels icon = kirruvat::media::MonkIcon(monk, size, scale);
  const std::vector<png_byte>& rgba = icon.Rgba;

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
