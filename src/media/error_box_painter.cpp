/*
 * Lays out and paints an error box into a plain pixel buffer. Paint first breaks the message into
 * lines, because their number and greatest width decide the size of the picture. Only then does it
 * allocate the pixels and paint from back to front: background, lower band, icon, text and button.
 * Measuring and drawing use the same face and cached glyphs, and all pixels go through Canvas,
 * which clips to the picture.
 */
#include "media/error_box_painter.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kirruvat::media {

namespace {

constexpr std::uint32_t Face = 0xF0F0F0;    // the box's background
constexpr std::uint32_t Ink = 0x000000;     // the message
constexpr std::uint32_t Button = 0xE1E1E1;  // the button's face
constexpr std::uint32_t Focus = 0x0078D7;   // the default button's ring
constexpr std::uint32_t IconRed = 0xE81123;
constexpr std::uint32_t IconWhite = 0xFFFFFF;

constexpr int Margin = 16;
constexpr int IconSize = 32;
constexpr int TextLeft = Margin + IconSize + 14;
constexpr int ButtonWidth = 88;
constexpr int ButtonHeight = 26;
constexpr int MinWidth = 300;

// Mixes two colours channel by channel, with coverage from 0 (under) to 255 (over); the added 127
// rounds to nearest. 240 under 0 at coverage 128 gives (240 x 127 + 127) / 255 = 120. A coverage
// above 255 would wrap the subtraction, so Put caps it first.
std::uint32_t Blend(std::uint32_t under, std::uint32_t over, unsigned coverage) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned a = (under >> shift) & 0xFFU;
    const unsigned b = (over >> shift) & 0xFFU;
    out |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
  }
  return out;
}

struct Canvas {
  platform::BoxPicture& P;
  void Fill(int x, int y, int w, int h, std::uint32_t color) {
    // Clipping both ends of the loops lets callers pass rectangles that reach outside the picture;
    // an empty or negative size paints nothing.
    for (int row = std::max(0, y); row < std::min(P.Height, y + h); ++row) {
      for (int col = std::max(0, x); col < std::min(P.Width, x + w); ++col) {
        P.Pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(P.Width) + static_cast<std::size_t>(col)] =
            color;
      }
    }
  }
  void Outline(int x, int y, int w, int h, std::uint32_t color) {
    Fill(x, y, w, 1, color);
    Fill(x, y + h - 1, w, 1, color);
    Fill(x, y, 1, h, color);
    Fill(x + w - 1, y, 1, h, color);
  }
  void Put(int x, int y, std::uint32_t color, unsigned coverage) {
    if (x < 0 || y < 0 || x >= P.Width || y >= P.Height || coverage == 0) return;
    std::uint32_t& pixel =
        P.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(P.Width) + static_cast<std::size_t>(x)];
    pixel = Blend(pixel, color, std::min(coverage, 255U));
  }
};

// The error icon: a red disc with a white cross, smoothed at its edges.
void DrawIcon(Canvas& canvas, int left, int top) {
  const double radius = IconSize / 2.0;
  for (int y = 0; y < IconSize; ++y) {
    for (int x = 0; x < IconSize; ++x) {
      // Distances are taken from the pixel's centre, hence the half, so the disc comes out
      // symmetrical in its even-sized square.
      const double dx = x + 0.5 - radius;
      const double dy = y + 0.5 - radius;
      const double edge = radius - std::sqrt(dx * dx + dy * dy);
      // The rim is one pixel wide: a centre exactly on the circle has edge 0 and gets half
      // coverage, and one half a pixel further in is fully red.
      const double disc = std::clamp(edge + 0.5, 0.0, 1.0);
      canvas.Put(left + x, top + y, IconRed, static_cast<unsigned>(disc * 255));
      // Distance to the nearer of the two diagonals, which are the centre lines of the cross.
      const double fromDiagonal = std::min(std::abs(dx - dy), std::abs(dx + dy)) / std::sqrt(2.0);
      const bool inside = std::abs(dx) < radius * 0.45 && std::abs(dy) < radius * 0.45;
      // An arm is solid up to 1.5 pixels from its diagonal and fades out at 2.5. The inside test
      // ends the arms 7.2 pixels from the centre in each direction, well within the disc.
      const double cross = inside ? std::clamp(2.0 - fromDiagonal + 0.5, 0.0, 1.0) : 0.0;
      canvas.Put(left + x, top + y, IconWhite, static_cast<unsigned>(cross * 255));
    }
  }
}

}  // namespace

platform::BoxPicture ErrorBoxPainter::Paint(const std::string& text) {
  GlyphCache::Face& face = Glyphs.FaceFor(TextPoints, true);
  const int lineHeight = face.CellHeight() + 2;

  // Lines: the message's own line breaks, and a break wherever a line
  // would grow wider than the box (after a blank where there is one,
  // else between any two characters, as Japanese text is broken).
  struct Line {
    std::size_t Begin = 0, End = 0;
    int Width = 0;
  };
  std::vector<Line> lines;
  Line line;
  std::size_t lastBlank = std::string::npos;
  int widthAtBlank = 0;
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t cp = NextCodePoint(text, pos);
    if (cp == U'\n') {
      line.End = at;
      lines.push_back(line);
      // The new line starts after the line break, which belongs to neither line. Kerning and the
      // remembered blank must not reach across it.
      line = Line{pos, pos, 0};
      lastBlank = std::string::npos;
      previous = 0;
      continue;
    }
    const int advance = Glyphs.Glyph(face, cp).Advance + (previous != 0 ? Glyphs.Kerning(face, previous, cp) : 0);
    // The second condition lets a line take at least one character even if that alone is too wide;
    // without it the loop would break at the same place for ever.
    if (line.Width + advance > MaxTextWidth && at > line.Begin) {
      if (lastBlank != std::string::npos) {
        line.End = lastBlank;
        // The blank itself is dropped, so the width is the one measured before it.
        lines.push_back({line.Begin, lastBlank, widthAtBlank});
        line = Line{lastBlank + 1, lastBlank + 1, 0};
        // Goes back to measure again what followed the blank. If "aaa bbb" overflows at the last
        // b, the first line is "aaa" and reading resumes at offset 4.
        pos = line.Begin;
      } else {
        line.End = at;
        lines.push_back(line);
        line = Line{at, at, 0};
        pos = at;
      }
      lastBlank = std::string::npos;
      previous = 0;
      continue;
    }
    if (cp == U' ') {
      lastBlank = at;
      // Taken before the blank's own advance is added.
      widthAtBlank = line.Width;
    }
    line.Width += advance;
    previous = cp;
  }
  // The last line is still open here. An empty message therefore gives one empty line, and the
  // list is never empty.
  line.End = text.size();
  lines.push_back(line);

  int textWidth = 0;
  for (const Line& l : lines) textWidth = std::max(textWidth, l.Width);
  // At least the icon's height, so that the band below never cuts into the icon.
  const int textHeight = std::max(static_cast<int>(lines.size()) * lineHeight, IconSize);

  platform::BoxPicture picture;
  // Texts up to 214 pixels wide fit the minimum: 62 + 214 + 16 + 8 = 300.
  picture.Width = std::max(MinWidth, TextLeft + textWidth + Margin + 8);
  const int bandTop = Margin + textHeight + Margin;
  picture.Height = bandTop + ButtonHeight + 2 * 12;
  picture.Pixels.assign(static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height), Face);
  Canvas canvas{picture};
  // The lower band with the button, as in the system's own boxes.
  canvas.Fill(0, bandTop, picture.Width, picture.Height - bandTop, 0xE4E4E4);
  canvas.Fill(0, bandTop, picture.Width, 1, 0xDADADA);
  DrawIcon(canvas, Margin, Margin);

  // One run of the message at a pen position, the cell's top at `cellTop`.
  const auto draw = [&](std::string_view run, int penX, int cellTop) {
    char32_t before = 0;
    for (std::size_t pos = 0; pos < run.size();) {
      const char32_t cp = NextCodePoint(run, pos);
      if (before != 0) penX += Glyphs.Kerning(face, before, cp);
      const CachedGlyph& glyph = Glyphs.Glyph(face, cp);
      // The mask points into the arena, which may move when another glyph is rasterised, so it is
      // fetched anew for each glyph and used before the next lookup.
      const std::uint8_t* mask = Glyphs.Mask(glyph);
      for (int y = 0; y < glyph.Height; ++y) {
        for (int x = 0; x < glyph.Width; ++x) {
          canvas.Put(penX + glyph.Left + x, cellTop + glyph.Top + y, Ink, mask[y * glyph.Width + x]);
        }
      }
      penX += glyph.Advance;
      before = cp;
    }
  };
  const int textTop = Margin + (textHeight - static_cast<int>(lines.size()) * lineHeight) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view run = std::string_view(text).substr(lines[i].Begin, lines[i].End - lines[i].Begin);
    draw(run, TextLeft, textTop + static_cast<int>(i) * lineHeight);
  }

  picture.ButtonWidth = ButtonWidth;
  picture.ButtonHeight = ButtonHeight;
  // The button's rectangle travels with the picture, so the values painted below and the values
  // returned are the same.
  picture.ButtonX = picture.Width - Margin - ButtonWidth;
  picture.ButtonY = bandTop + 12;
  canvas.Fill(picture.ButtonX, picture.ButtonY, ButtonWidth, ButtonHeight, Button);
  canvas.Outline(picture.ButtonX, picture.ButtonY, ButtonWidth, ButtonHeight, Focus);
  // A second outline one pixel further in makes the ring two pixels thick.
  canvas.Outline(picture.ButtonX + 1, picture.ButtonY + 1, ButtonWidth - 2, ButtonHeight - 2, Focus);
  const std::string_view ok = "OK";
  int okWidth = 0;
  // Taking each char as a code point works because the label is ASCII.
  for (const char c : ok) okWidth += Glyphs.Glyph(face, static_cast<char32_t>(c)).Advance;
  draw(ok, picture.ButtonX + (ButtonWidth - okWidth) / 2, picture.ButtonY + (ButtonHeight - face.CellHeight()) / 2);
  return picture;
}

}  // namespace kirruvat::media
