#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "media/surface.h"
#include "options.h"

namespace kirruvat::sim {

namespace {

constexpr int Width = media::ScreenWidth;
constexpr int Height = media::ScreenHeight;

struct ErrorText {
  char Message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(text->Message, sizeof text->Message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame: libpng leaves it by longjmp.
bool Encode(std::FILE* file, png_bytep* rows, ErrorText& text) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(text.Message, sizeof text.Message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(text.Message, sizeof text.Message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Fast settings: a long run writes thousands of frames, and the screens
  // are mostly flat colour, which compresses well anyway.
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PngWriter::PngWriter() : Rgb(static_cast<std::size_t>(Width) * Height * 3) {}

bool PngWriter::Write(const std::string& path, const std::uint32_t* pixels, int pitch,
                      const platform::PixelFormat& format, std::string& error) {
  png_bytep rows[Height];
  for (int y = 0; y < Height; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                            static_cast<std::ptrdiff_t>(y) * pitch);
    std::uint8_t* out = Rgb.data() + static_cast<std::ptrdiff_t>(y) * Width * 3;
    rows[y] = out;
    for (int x = 0; x < Width; ++x) {
      out[3 * x] = format.Red(in[x]);
      out[3 * x + 1] = format.Green(in[x]);
      out[3 * x + 2] = format.Blue(in[x]);
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create '" + Printable(path) + "': " + std::strerror(errno);
    return false;
  }
  ErrorText text;
  bool ok = Encode(file, rows, text);
  const bool closed = std::fclose(file) == 0;
  if (!ok) {
    error = "cannot write '" + Printable(path) + "': " + text.Message;
    return false;
  }
  if (!closed) {
    error = "cannot write '" + Printable(path) + "'";
    ok = false;
  }
  return ok;
}

}  // namespace kirruvat::sim
