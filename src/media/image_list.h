// The sprite catalogue: twelve numbered pictures, each cut into equal
// patterns, and the one operation that draws a pattern on the frame. The
// board's cell codes 1..10 are item numbers, so the order is fixed. The
// panel items also hold a second look with a bold shape on each colour,
// for players who cannot tell the colours apart; which one is drawn is a
// matter of the screen only.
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

  // The symbol look: a picture of the same size and patterns, or none.
  // It is converted beside the plain one, so switching costs nothing.
  Picture SymbolPic;
  std::span<const std::uint8_t> SymbolFile;
  void ShowSymbols(bool on) { ShowingSymbols = on; }
  // True when Draw takes the symbol look's pixels.
  [[nodiscard]] bool DrawsSymbols() const { return ShowingSymbols && !SymbolPixels.empty(); }

 private:
  // Picture -> display pixels, pattern after pattern; empty when the
  // picture does not have the item's size.
  void Convert(const Picture& pic, const ColorMapper& mapper, std::vector<std::uint32_t>& out) const;

  // The patterns in display pixels, one after another.
  std::vector<std::uint32_t> Pixels;
  std::vector<std::uint32_t> SymbolPixels;
  bool ShowingSymbols = false;
  std::uint32_t KeyPixel = 0;
  int Width = 0, Height = 0;  // of one pattern
  int Patterns = 0;           // held in Pixels
};

class TDXImageList {
 public:
  // Builds the catalogue from the twelve pictures (BMP files, by item) and
  // the symbol look of items 1..10 (symbols[0] for item 1), all of which
  // must outlast it. A missing picture becomes a plain tile of the right
  // size; a missing or malformed symbol picture leaves its item plain.
  explicit TDXImageList(std::span<const std::span<const std::uint8_t>> pictures,
                        std::span<const std::span<const std::uint8_t>> symbols = {});
  TDXImageList();  // from the pictures stored in the program

  std::array<TPictureCollectionItem, 12> Items;
  media::ColorTable ColorTable{};

  // Fills the list's colour table from the palettised pictures. The symbol
  // look has no say in it: the colours of the normal look stay as they are.
  void MakeColorTable();
  void LoadInto(const ColorMapper& mapper);
  // Draws items 1..10 in the symbol look, or back in the plain one; takes
  // effect from the next Draw, allocates nothing and reads no file.
  void SetSymbolMode(bool on);
  [[nodiscard]] bool SymbolMode() const { return SymbolModeOn; }

 private:
  bool SymbolModeOn = false;
};

// The table of the catalogue's pictures, item by item.
[[nodiscard]] ColorTable BuildColorTable(std::span<const TPictureCollectionItem> items);

}  // namespace kirruvat::media
