// The sprite catalogue: twelve numbered pictures, each cut into equal
// patterns, and the one operation that draws a pattern on the frame. The
// board's cell codes 1..10 are item numbers, so the order is fixed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "media/bmp.h"
#include "media/color.h"
#include "media/surface.h"

namespace kirruvat::media {

class TPictureCollectionItem {
 public:
  int Index = 0;
  Picture Pic;
  int PatternWidth = 0, PatternHeight = 0;
  int SkipWidth = 0, SkipHeight = 0;
  bool Transparent = false;
  TColor TransparentColor = 0;

  [[nodiscard]] int PatternCount() const;
  // Draws pattern `pattern` with its top-left at (x, y), clipped to the
  // surface. Nothing for a pattern outside the item's patterns, a
  // destination off the surface, or an item not yet loaded.
  void Draw(FrameSurface& surface, int x, int y, int pattern) const;
  // Converts the picture to the display's pixels (at every display start).
  // A picture decoded from a stored file gives its decoded pixels back
  // once converted, and is decoded again for the next start.
  void LoadInto(const ColorMapper& mapper);
  // The BMP file the picture comes from, if any.
  std::span<const std::uint8_t> File;
  [[nodiscard]] bool Loaded() const { return !Pixels.empty(); }

 private:
  // The patterns in display pixels, one after another.
  std::vector<std::uint32_t> Pixels;
  std::uint32_t KeyPixel = 0;
  int Width = 0, Height = 0;  // of one pattern
  int Patterns = 0;           // held in Pixels
};

class TDXImageList {
 public:
  // Builds the catalogue from the twelve pictures (BMP files, by item),
  // which must outlast it. A missing picture becomes a plain tile of the
  // right size.
  explicit TDXImageList(std::span<const std::span<const std::uint8_t>> pictures);
  TDXImageList();  // from the pictures stored in the program

  std::array<TPictureCollectionItem, 12> Items;
  media::ColorTable ColorTable{};

  // Fills the list's colour table from the palettised pictures.
  void MakeColorTable();
  void LoadInto(const ColorMapper& mapper);
};

// The table of the catalogue's pictures, item by item.
[[nodiscard]] ColorTable BuildColorTable(std::span<const TPictureCollectionItem> items);

}  // namespace kirruvat::media
