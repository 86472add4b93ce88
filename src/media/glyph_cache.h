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

#include "media/text_layout.h"
#include "platform/font_source.h"

namespace kirruvat::media {

struct CachedGlyph {
  std::int16_t Left = 0, Top = 0, Width = 0, Height = 0, Advance = 0;
  std::uint32_t Offset = 0;  // of the mask in the arena
  std::uint32_t Spans = 0;   // of the row spans in the span arena
  // The layout of the glyph prepared as a text of its own, if it was: the
  // face's layout number, or -1.
  std::int16_t Alone = -1;
};

// A glyph row is drawn as spans of inked pixels: fully covered ones are a
// plain fill, the rest (the smoothed edges) are blended pixel by pixel.
// Each row holds a count, then that many spans.
struct GlyphSpan {
  std::uint8_t Start = 0, Length = 0;
  bool Opaque = false;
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
    // Kerning of ASCII pairs, asked of the face once; UnknownKerning until then.
    std::vector<std::int8_t> AsciiKerning;
    std::vector<std::pair<char32_t, CachedGlyph>> Others;  // sorted by code point
    std::vector<TextLayout> Layouts;                       // of the prepared texts
  };

  // The face for a point size (pixel height = size x 96 / 72, rounded).
  Face& FaceFor(int pointSize, bool smooth);
  const CachedGlyph& Glyph(Face& face, char32_t codepoint);
  [[nodiscard]] const std::uint8_t* Mask(const CachedGlyph& glyph) const { return Arena.data() + glyph.Offset; }
  // The glyph's rows: for each, a GlyphSpan whose Length is the row's span
  // count, followed by the spans.
  [[nodiscard]] const GlyphSpan* Spans(const CachedGlyph& glyph) const { return SpanArena.data() + glyph.Spans; }
  [[nodiscard]] int Kerning(Face& face, char32_t left, char32_t right);
  // Renders every glyph of `text` ahead of time (start-up), so the frames
  // that first show it do not pay for it, and lays the text out.
  void Prepare(int pointSize, bool smooth, std::string_view utf8);
  // The layout of a prepared text; null for any other.
  [[nodiscard]] static const TextLayout* Layout(const Face& face, std::string_view utf8);
  // The layout of a glyph prepared as a text of its own; null otherwise.
  [[nodiscard]] static const TextLayout* Alone(const Face& face, const CachedGlyph& glyph) {
    return glyph.Alone >= 0 ? &face.Layouts[static_cast<std::size_t>(glyph.Alone)] : nullptr;
  }

  [[nodiscard]] static int PixelHeightOf(int pointSize);

 private:
  CachedGlyph Rasterise(const Face& face, char32_t codepoint);
  CachedGlyph& GlyphSlot(Face& face, char32_t codepoint);

  platform::FontSource& Fonts;
  std::vector<Face> Faces;
  std::vector<std::uint8_t> Arena;
  std::vector<GlyphSpan> SpanArena;
};

// Decodes one UTF-8 code point at `pos`, advancing it; malformed bytes
// come out as U+FFFD one byte at a time.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

}  // namespace kirruvat::media
