// Draws a board of mixed panels through the game's own image list, in the
// symbol look and in the plain one, and writes it as each vision sees it:
//   kirruvat-symbol-shots <output-dir>
// writes symbols-<vision>.png for normal vision, deuteranopia, protanopia
// and tritanopia, and plain-deuteranopia.png to compare. The board is
// fixed, so every run writes the same pictures.
#include <png.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/image_list.h"
#include "support/colour_vision.h"

namespace {

using namespace kirruvat;

constexpr platform::PixelFormat Xrgb{16, 8, 0, 0xFF000000U};
constexpr int kColumns = 13;
constexpr int kRows = 9;
// The board's place on the frame, as the game draws it: columns 48 apart
// from x = 8, rows 48 apart from y = 48, the bottom row's front edge cut
// off by the screen.
constexpr int kLeft = 8;
constexpr int kTop = 48;
constexpr int kWidth = kColumns * 48;
constexpr int kHeight = media::ScreenHeight - kTop;

// The board: codes 1..5 standing, 6..10 vanishing; every colour beside
// every other somewhere, a few eyes, a chain on its way out.
constexpr const char* kBoard[kRows] = {
    "1243132411423",  //
    "3412241352134",  //
    "2134513421342",  //
    "4321432143215",  //
    "1442316879134",  //
    "3215423142341",  //
    "2341132455312",  //
    "4123241342143",  //
    "1354312141234",  //
};

struct Cell {
  int Item, Pattern;
};

Cell CellAt(int c, int r) {
  const int code = kBoard[r][c] - '0';
  // Green flashes (its paler step) and the vanishing cells shrink by one
  // step each from left to right, as a chain leaves the board.
  if (code == 4) return {4, (c + r) % 5 == 0 ? 2 : 0};
  if (code >= 6) return {code, c % 3};
  return {code, 0};
}

void DrawBoard(media::TDXImageList& list, media::FrameSurface& surface) {
  surface.Fill();
  // Column by column, top to bottom: a lower row covers the front edge of
  // the row above, as in play.
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) {
      const Cell cell = CellAt(c, r);
      const int y = cell.Item >= 6 ? kTop + 50 * r : kTop + 48 * r;
      list.Items[static_cast<std::size_t>(cell.Item)].Draw(surface, kLeft + 48 * c, y, cell.Pattern);
    }
}

void WritePng(const std::string& path, const std::vector<media::Rgb>& pixels, int w, int h) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) throw std::runtime_error("libpng failed to start");
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed writing " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const media::Rgb c = pixels[static_cast<std::size_t>(y * w + x)];
      row[static_cast<std::size_t>(x) * 3] = c.R;
      row[static_cast<std::size_t>(x) * 3 + 1] = c.G;
      row[static_cast<std::size_t>(x) * 3 + 2] = c.B;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

// The board's part of the frame as the vision sees it.
void WriteSeen(const std::string& path, const media::FrameSurface& surface, const colour_vision::Vision& v) {
  std::vector<media::Rgb> out;
  out.reserve(static_cast<std::size_t>(kWidth * kHeight));
  for (int y = kTop; y < kTop + kHeight; ++y)
    for (int x = kLeft; x < kLeft + kWidth; ++x) {
      const std::uint32_t p = surface.Row(y)[x];
      out.push_back(colour_vision::Encode(colour_vision::Seen(v, {Xrgb.Red(p), Xrgb.Green(p), Xrgb.Blue(p)})));
    }
  WritePng(path, out, kWidth, kHeight);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kirruvat-symbol-shots <output-dir>\n";
    return 2;
  }
  try {
    const std::string dir = argv[1];
    const media::ColorMapper mapper(Xrgb, nullptr);
    media::TDXImageList list;
    list.LoadInto(mapper);
    media::FrameSurface surface;
    surface.Mapper = mapper;
    list.SetSymbolMode(true);
    DrawBoard(list, surface);
    for (const colour_vision::Vision& v : colour_vision::kVisions)
      WriteSeen(dir + "/symbols-" + v.Name + ".png", surface, v);
    list.SetSymbolMode(false);
    DrawBoard(list, surface);
    WriteSeen(dir + "/plain-deuteranopia.png", surface, colour_vision::kDeuteranopia);
  } catch (const std::exception& e) {
    std::cerr << "kirruvat-symbol-shots: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
