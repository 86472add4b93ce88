// Rasterises the game's text face: glyph coverage masks and metrics at a
// pixel height. Used once per glyph and size; the game caches the result.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kirruvat::platform {

// No usable Japanese-capable face; the message names the package to install.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct GlyphImage {
  int Width = 0, Height = 0;           // of the coverage mask
  int Left = 0;                        // mask's left edge relative to the pen position
  int Top = 0;                         // mask's top edge relative to the top of the character cell
  int Advance = 0;                     // pen advance in pixels
  std::vector<std::uint8_t> Coverage;  // Width * Height, 0..255
  bool Present = true;                 // false: the face has no glyph for it
};

// The screen texts are rasterised on a thread of their own while an error
// box may draw on the main thread: a source takes calls from two threads
// at once.
class FontSource {
 public:
  virtual ~FontSource() = default;
  // Renders `codepoint` at an em of `pixelHeight` pixels (the character
  // height without internal leading).
  virtual GlyphImage Render(char32_t codepoint, int pixelHeight, bool smooth) = 0;
  // Kerning between two glyphs at that height, in pixels.
  [[nodiscard]] virtual int Kerning(char32_t left, char32_t right, int pixelHeight) = 0;
  // Height of the character cell (ascent + descent) at that em height.
  [[nodiscard]] virtual int CellHeight(int pixelHeight) = 0;
};

}  // namespace kirruvat::platform
