// Draws a board of mixed panels through the game's own image list, in the
// symbol look and in the plain one, and writes it as each vision sees it:
//   kirruvat-symbol-shots <output-dir>
// writes symbols-<vision>.png for normal vision, deuteranopia, protanopia
// and tritanopia, and plain-deuteranopia.png to compare. The board is
// fixed, so every run writes the same pictures.
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/image_list.h"
#include "png_file.h"
#include "support/colour_vision.h"

namespace {

using namespace kirruvat;

constexpr platform::PixelFormat Xrgb{16, 8, 0, 0xFF000000U};
constexpr int Columns = 13;
constexpr int Rows = 9;
// The board's place on the frame, as the game draws it: columns 48 apart
// from x = 8, rows 48 apart from y = 48, the bottom row's front edge cut
// off by the screen.
constexpr int Left = 8;
constexpr int Top = 48;
constexpr int Width = Columns * 48;
constexpr int Height = media::ScreenHeight - Top;

// The board: codes 1..5 standing, 6..10 vanishing; every colour beside
// every other somewhere, a few eyes, a chain on its way out.
constexpr const char* Board[Rows] = {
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
  const int code = Board[r][c] - '0';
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
  for (int c = 0; c < Columns; ++c)
    for (int r = 0; r < Rows; ++r) {
      const Cell cell = CellAt(c, r);
      const int y = cell.Item >= 6 ? Top + 50 * r : Top + 48 * r;
      list.Items[static_cast<std::size_t>(cell.Item)].Draw(surface, Left + 48 * c, y, cell.Pattern);
    }
}

void WritePng(const std::string& path, const std::vector<media::Rgb>& pixels, int w, int h) {
  assets::WriteRgbPng(path, w, h, [&pixels, w](int x, int y) {
    const media::Rgb c = pixels[static_cast<std::size_t>(y * w + x)];
    return (std::uint32_t{c.R} << 16) | (std::uint32_t{c.G} << 8) | c.B;
  });
}

// The board's part of the frame as the vision sees it.
void WriteSeen(const std::string& path, const media::FrameSurface& surface, const colour_vision::Vision& v) {
  std::vector<media::Rgb> out;
  out.reserve(static_cast<std::size_t>(Width * Height));
  for (int y = Top; y < Top + Height; ++y)
    for (int x = Left; x < Left + Width; ++x) {
      const std::uint32_t p = surface.Row(y)[x];
      out.push_back(colour_vision::Encode(colour_vision::Seen(v, {Xrgb.Red(p), Xrgb.Green(p), Xrgb.Blue(p)})));
    }
  WritePng(path, out, Width, Height);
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
    for (const colour_vision::Vision& v : colour_vision::Visions)
      WriteSeen(dir + "/symbols-" + v.Name + ".png", surface, v);
    list.SetSymbolMode(false);
    DrawBoard(list, surface);
    WriteSeen(dir + "/plain-deuteranopia.png", surface, colour_vision::Deuteranopia);
  } catch (const std::exception& e) {
    std::cerr << "kirruvat-symbol-shots: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
