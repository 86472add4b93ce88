// Text glyphs, rasterised once per size and kept as coverage masks in one
// arena, so that drawing a text is a blend of cached masks and nothing is
// rasterised again in later frames.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/font_source.h"

namespace kirruvat::media {

struct CachedGlyph {
  std::int16_t Left = 0, Top = 0, Width = 0, Height = 0, Advance = 0;
  std::uint32_t Offset = 0;  // of the mask in the arena
};

class GlyphCache {
 public:
  explicit GlyphCache(platform::FontSource& fonts) : Fonts(fonts) {}

  // A face: one point size, smoothed or not.
  class Face {
   public:
    [[nodiscard]] int PixelHeight() const { return Pixels; }
    [[nodiscard]] int CellHeight() const { return Cell; }

   private:
    friend class GlyphCache;
    int Size = 0;
    int Pixels = 0;
    int Cell = 0;
    bool Smooth = true;
    std::array<CachedGlyph, 128> Ascii{};
    std::array<bool, 128> AsciiReady{};
    std::vector<std::pair<char32_t, CachedGlyph>> Others;  // sorted by code point
  };

  // The face for a point size (pixel height = size x 96 / 72, rounded).
  Face& FaceFor(int pointSize, bool smooth);
  const CachedGlyph& Glyph(Face& face, char32_t codepoint);
  [[nodiscard]] const std::uint8_t* Mask(const CachedGlyph& glyph) const { return Arena.data() + glyph.Offset; }
  [[nodiscard]] int Kerning(const Face& face, char32_t left, char32_t right);
  // Renders every glyph of `text` ahead of time (start-up), so the frames
  // that first show it do not pay for it.
  void Prepare(int pointSize, bool smooth, std::string_view utf8);

  [[nodiscard]] static int PixelHeightOf(int pointSize);

 private:
  CachedGlyph Rasterise(const Face& face, char32_t codepoint);

  platform::FontSource& Fonts;
  std::vector<Face> Faces;
  std::vector<std::uint8_t> Arena;
};

// Decodes one UTF-8 code point at `pos`, advancing it; malformed bytes
// come out as U+FFFD one byte at a time.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

}  // namespace kirruvat::media
