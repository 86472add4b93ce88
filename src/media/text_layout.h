// A text laid out once for one face: every glyph placed, kerned and merged
// into stretches of coverage per row, so that drawing it is one pass over
// a few stretches with no glyph lookups and no clipping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/pixel_rows.h"
#include "media/surface.h"

namespace kirruvat::media {

// A pixel inked by more than one glyph's smoothed edge: its later blends,
// in drawing order, after the stretches.
struct TextOverlap {
  std::int32_t At = 0;  // pixels from the pen's start
  std::uint8_t Coverage = 0;
};

struct TextLayout {
  std::string Text;
  // The inked pixels' bounds from the pen's start, right and bottom
  // exclusive; empty for a text without ink.
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  // Per row, the stretches between the first and last inked pixel, short
  // gaps bridged and whole blocks of eight wherever the bounds allow:
  // coverage 0 leaves a pixel as it is and 255 gives it the text's colour,
  // so drawing the bridged pixels too changes nothing.
  std::vector<CoverageRun> Stretches;
  std::vector<std::uint8_t> Coverage;
  // The stretches' inked pixels again, as blocks of this processor's
  // vector path (BlockLanes when laid out; none where it draws runs).
  std::vector<CoverageBlock> Blocks;
  std::vector<std::uint32_t> Weights;
  int Lanes = 0;
  // A text with no blended pixel (the full-screen look's) is drawn from its
  // filled spans alone, and has no blocks.
  bool AllFilled = false;
  FilledSpans Filled;
  std::vector<TextOverlap> Overlaps;

  // Whether the text drawn at (x, y) lies wholly on the surface.
  [[nodiscard]] bool Inside(std::int64_t x, std::int64_t y) const {
    return x + Left >= 0 && x + Right <= ScreenWidth && y + Top >= 0 && y + Bottom <= ScreenHeight;
  }
  // Draws it at (x, y), which must be Inside; `plain`: the unsmoothed look,
  // whose coverage is only ever 0 or 255.
  void Draw(FrameSurface& surface, int x, int y, std::uint32_t pixel, bool plain) const;
};

// Collects a text's glyph masks, in drawing order, into a layout.
class TextLayoutBuilder {
 public:
  // The glyph's mask (width x height bytes) with its top-left at (left, top)
  // from the pen's start.
  void Add(int left, int top, int width, int height, const std::uint8_t* mask, bool plain);
  [[nodiscard]] TextLayout Finish(std::string text) const;

 private:
  struct Ink {
    int Left, Top, Width, Height;
    const std::uint8_t* Mask;
    bool Plain;
  };
  std::vector<Ink> Glyphs;
};

}  // namespace kirruvat::media
