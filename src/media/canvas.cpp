#include "media/canvas.h"

#include <algorithm>
#include <cmath>

#include "media/pixel_rows.h"

namespace kirruvat::media {

void TCanvas::Reset() {
  Brush = bsSolid;
  BrushValue = 0xFFFFFF;
  FontValue = 0;
  FontPoints = 8;
  PlainText = Surface.Mapper.Paletted();
  BrushPixel = Surface.Mapper.Pixel(BrushValue);
  FontPixel = Surface.Mapper.Pixel(FontValue);
  Held = false;
}

void TCanvas::SetBrushStyle(TBrushStyle style) { Brush = style; }

void TCanvas::SetBrushColor(TColor color) {
  BrushValue = color;
  BrushPixel = Surface.Mapper.Pixel(color);
  Brush = bsSolid;
}

void TCanvas::SetFontColor(TColor color) {
  FontValue = color;
  FontPixel = Surface.Mapper.Pixel(color);
}

void TCanvas::SetFontSize(int points) { FontPoints = points; }

namespace {

// Draws a cached glyph at (x, y), clipped to the surface: its fully
// covered spans as fills, its edge spans blended (or, unsmoothed, taken
// whole where the coverage is at least half).
void DrawGlyph(FrameSurface& surface, const GlyphCache& glyphs, const CachedGlyph& glyph, int x, int y,
               std::uint32_t pixel, bool plain) {
  const GlyphSpan* span = glyphs.Spans(glyph);
  const std::uint8_t* mask = glyphs.Mask(glyph);
  for (int row = 0; row < glyph.Height; ++row) {
    const int count = span->Length;
    ++span;
    const int screenY = y + row;
    if (screenY >= 0 && screenY < ScreenHeight) {
      std::uint32_t* out = surface.Row(screenY);
      const std::uint8_t* coverage = mask + static_cast<std::ptrdiff_t>(row) * glyph.Width;
      for (int k = 0; k < count; ++k) {
        const int first = std::max(x + span[k].Start, 0);
        const int end = std::min(x + span[k].Start + span[k].Length, ScreenWidth);
        if (first >= end) continue;
        if (span[k].Opaque) {
          std::fill(out + first, out + end, pixel);
        } else if (plain) {
          for (int px = first; px < end; ++px) out[px] = coverage[px - x] >= 128 ? pixel : out[px];
        } else {
          for (int px = first; px < end; ++px) out[px] = BlendPixel(pixel, out[px], coverage[px - x]);
        }
      }
    }
    span += count;
  }
}

}  // namespace

void TCanvas::TextOut(int x, int y, std::string_view utf8) {
  Take();
  if (Surface.Log != nullptr) Surface.Log->Text(x, y, FontPoints, FontValue, utf8);
  if (!Surface.PixelWork()) return;
  GlyphCache::Face& face = Glyphs.FaceFor(FontPoints, !PlainText);
  // A prepared text wholly on the surface is drawn from its layout; any
  // other glyph by glyph: from the glyph's own layout where it was
  // prepared alone and lies wholly on the surface, clipped otherwise.
  const TextLayout* layout = GlyphCache::Layout(face, utf8);
  if (layout != nullptr && layout->Inside(x, y)) {
    layout->Draw(Surface, x, y, FontPixel, PlainText);
    return;
  }
  std::int64_t pen = x;
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, pos);
    if (previous != 0) pen += Glyphs.Kerning(face, previous, cp);
    const CachedGlyph& glyph = Glyphs.Glyph(face, cp);
    if (const TextLayout* alone = GlyphCache::Alone(face, glyph); alone != nullptr && alone->Inside(pen, y)) {
      alone->Draw(Surface, static_cast<int>(pen), y, FontPixel, PlainText);
      pen += glyph.Advance;
      previous = cp;
      continue;
    }
    // Positions in 64 bits: a text far off the surface is simply not drawn.
    const std::int64_t left = pen + glyph.Left;
    const std::int64_t top = std::int64_t{y} + glyph.Top;
    if (left < ScreenWidth && left + glyph.Width > 0 && top < ScreenHeight && top + glyph.Height > 0) {
      DrawGlyph(Surface, Glyphs, glyph, static_cast<int>(left), static_cast<int>(top), FontPixel, PlainText);
    }
    pen += glyph.Advance;
    previous = cp;
  }
}

int TCanvas::TextWidth(std::string_view utf8) {
  GlyphCache::Face& face = Glyphs.FaceFor(FontPoints, !PlainText);
  int width = 0;
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, pos);
    if (previous != 0) width += Glyphs.Kerning(face, previous, cp);
    width += Glyphs.Glyph(face, cp).Advance;
    previous = cp;
  }
  return width;
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
  Take();
  if (Surface.Log != nullptr) Surface.Log->RoundRect(x1, y1, x2, y2, x3, y3, BrushValue);
  if (!Surface.PixelWork()) return;
  // In 64 bits: the corners come from game arithmetic and may be anything.
  std::int64_t left = x1, top = y1, right = x2, bottom = y2;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const std::int64_t width = right - left;
  const std::int64_t height = bottom - top;
  if (width <= 0 || height <= 0) return;
  // The corner ellipse never exceeds the rectangle.
  const double rx = static_cast<double>(std::clamp<std::int64_t>(x3, 0, width)) / 2.0;
  const double ry = static_cast<double>(std::clamp<std::int64_t>(y3, 0, height)) / 2.0;

  // Span of the shape in row `row` of the rectangle, [first, last] inclusive.
  const auto span = [&](std::int64_t row, std::int64_t& first, std::int64_t& last) {
    std::int64_t inset = 0;
    if (ry > 0.0 && rx > 0.0) {
      const auto r = static_cast<double>(row);
      const auto h = static_cast<double>(height);
      const double centre = r < ry ? ry : (r >= h - ry ? h - ry : -1.0);
      if (centre >= 0.0) {
        const double dy = (r + 0.5 - centre) / ry;
        const double half = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy));
        inset = std::lround(rx - half);
      }
    }
    first = left + inset;
    last = right - 1 - inset;
  };

  const std::uint32_t pen = Surface.Mapper.Pixel(TColor{0});
  const std::int64_t firstRow = std::max<std::int64_t>(top, 0);
  const std::int64_t endRow = std::min<std::int64_t>(bottom, ScreenHeight);
  for (std::int64_t y = firstRow; y < endRow; ++y) {
    const std::int64_t row = y - top;
    std::int64_t first = 0, last = 0;
    span(row, first, last);
    if (first > last) continue;
    // The outline runs along the span's ends and, where the shape widens or
    // narrows, along the part of this row the neighbouring row lacks.
    std::int64_t aboveFirst = last + 1, aboveLast = first - 1, belowFirst = last + 1, belowLast = first - 1;
    if (row > 0) span(row - 1, aboveFirst, aboveLast);
    if (row + 1 < height) span(row + 1, belowFirst, belowLast);
    // So the row is outline up to the first pixel inside both neighbours,
    // fill up to the last one, outline again to its end.
    std::int64_t innerFirst = std::max({first + 1, aboveFirst, belowFirst});
    std::int64_t innerLast = std::min({last - 1, aboveLast, belowLast});
    if (row == 0 || row == height - 1 || innerFirst > innerLast) {
      innerFirst = last + 1;
      innerLast = last;
    }
    std::uint32_t* out = Surface.Row(static_cast<int>(y));
    const auto put = [out](std::int64_t from, std::int64_t to, std::uint32_t pixel) {
      from = std::max<std::int64_t>(from, 0);
      to = std::min<std::int64_t>(to, ScreenWidth - 1);
      if (from <= to) FillPixels(out + from, static_cast<std::size_t>(to - from + 1), pixel);
    };
    put(first, innerFirst - 1, pen);
    if (Brush == bsSolid) put(innerFirst, innerLast, BrushPixel);
    put(innerLast + 1, last, pen);
  }
}

}  // namespace kirruvat::media
