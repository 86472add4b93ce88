// The frame surface's drawing canvas: brush, font, text and rounded
// rectangles, with settings that carry over from frame to frame as a
// toolkit canvas keeps them. Colours are mapped to pixels when they are set.
#pragma once

#include <cstdint>
#include <string_view>

#include "media/color.h"
#include "media/glyph_cache.h"
#include "media/surface.h"

namespace kirruvat::media {

enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

class TCanvas {
 public:
  TCanvas(FrameSurface& surface, GlyphCache& glyphs) : Surface(surface), Glyphs(glyphs) { Reset(); }

  // Back to the defaults of a fresh canvas (a new frame surface), and the
  // text look of the display: smoothed in a window, plain in full-screen.
  void Reset();

  void SetBrushStyle(TBrushStyle style);
  // Also switches a clear brush back to solid.
  void SetBrushColor(TColor color);
  void SetFontColor(TColor color);
  void SetFontSize(int points);

  [[nodiscard]] TBrushStyle BrushStyle() const { return Brush; }
  [[nodiscard]] TColor BrushColor() const { return BrushValue; }
  [[nodiscard]] TColor FontColor() const { return FontValue; }
  [[nodiscard]] int FontSize() const { return FontPoints; }

  // Draws the text with the top-left of its first character cell at (x, y).
  // Only the glyphs are drawn: every text of the game uses a clear brush.
  void TextOut(int x, int y, std::string_view utf8);
  [[nodiscard]] int TextWidth(std::string_view utf8);
  // The rectangle (x1, y1)-(x2, y2), right and bottom edges exclusive, its
  // corners rounded by an ellipse x3 wide and y3 high, outlined with the
  // black 1-pixel pen and filled with the brush (when solid). Reversed
  // corners are put in order; an empty rectangle draws nothing.
  void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);

  // Gives the surface back to sprite drawing and presentation.
  void Release() { Held = false; }
  [[nodiscard]] bool IsHeld() const { return Held; }

  // Text drawn without smoothing, as an 8-bit display shows it.
  bool PlainText = false;

 private:
  void Take() { Held = true; }

  FrameSurface& Surface;
  GlyphCache& Glyphs;
  TBrushStyle Brush = bsSolid;
  TColor BrushValue = 0xFFFFFF;
  TColor FontValue = 0;
  int FontPoints = 8;
  std::uint32_t BrushPixel = 0;
  std::uint32_t FontPixel = 0;
  bool Held = false;
};

}  // namespace kirruvat::media
