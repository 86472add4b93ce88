/*
 * Turns code points into cached masks and whole texts into ready layouts. A caller gets a face
 * from FaceFor and asks it for glyphs; GlyphSlot rasterises a missing one, appending its mask and
 * row spans to two arenas shared by all faces. Prepare runs the same lookups ahead of time and
 * stores a layout that Layout later finds by its text. The arenas and lists only grow, so offsets
 * and layout numbers stay valid, while pointers and references into them may not survive an
 * addition.
 */
#include "media/glyph_cache.h"

#include <algorithm>
#include <climits>

namespace kirruvat::media {

int GlyphCache::PixelHeightOf(int pointSize) {
  // Rounded to the nearest pixel at 96 pixels per inch.
  return (pointSize * 96 + 36) / 72;
}

GlyphCache::Face& GlyphCache::FaceFor(int pointSize, bool smooth) {
  for (Face& face : Faces) {
    if (face.Size == pointSize && face.Smooth == smooth) return face;
  }
  // Adding a face may move the others, so a Face reference obtained earlier must not be used after
  // this.
  Face& face = Faces.emplace_back();
  face.Size = pointSize;
  face.Smooth = smooth;
  face.Pixels = PixelHeightOf(pointSize);
  face.Cell = Fonts.CellHeight(face.Pixels);
  return face;
}

CachedGlyph GlyphCache::Rasterise(const Face& face, char32_t codepoint) {
  platform::GlyphImage image = Fonts.Render(codepoint, face.Pixels, face.Smooth);
  if (image.Width > 255) {  // spans count in bytes; no glyph of the game comes near
    image.Width = 0;
    image.Height = 0;
  }
  CachedGlyph glyph;
  glyph.Left = static_cast<std::int16_t>(image.Left);
  glyph.Top = static_cast<std::int16_t>(image.Top);
  glyph.Width = static_cast<std::int16_t>(image.Width);
  glyph.Height = static_cast<std::int16_t>(image.Height);
  glyph.Advance = static_cast<std::int16_t>(image.Advance);
  // An offset rather than a pointer, since the arena may be reallocated by later glyphs.
  glyph.Offset = static_cast<std::uint32_t>(Arena.size());
  Arena.insert(Arena.end(), image.Coverage.begin(), image.Coverage.end());
  glyph.Spans = static_cast<std::uint32_t>(SpanArena.size());
  for (int y = 0; y < image.Height; ++y) {
    // The row's count is reached by index because the pushes below can move the arena. A blank row
    // keeps a count of 0.
    const std::size_t countAt = SpanArena.size();
    SpanArena.emplace_back();
    const std::uint8_t* row = image.Coverage.data() + static_cast<std::ptrdiff_t>(y) * image.Width;
    for (int x = 0; x < image.Width;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const bool opaque = row[x] == 255;
      const int start = x;
      while (x < image.Width && row[x] != 0 && (row[x] == 255) == opaque && x - start < 255) ++x;
      // A row 0, 255, 255, 128, 0 becomes the count 2, then an opaque span at 1 of length 2 and a
      // blended one at 3 of length 1. With width capped at 255, start, length and count all fit a
      // byte.
      SpanArena.push_back({static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(x - start), opaque});
      ++SpanArena[countAt].Length;
    }
  }
  return glyph;
}

const CachedGlyph& GlyphCache::Glyph(Face& face, char32_t codepoint) { return GlyphSlot(face, codepoint); }

// ASCII is looked up directly, the rest by binary search. Inserting a new entry shifts those
// behind it, so a returned non-ASCII reference holds only until the next such insertion.
CachedGlyph& GlyphCache::GlyphSlot(Face& face, char32_t codepoint) {
  if (codepoint < 128) {
    if (!face.AsciiReady[codepoint]) {
      face.Ascii[codepoint] = Rasterise(face, codepoint);
      face.AsciiReady[codepoint] = true;
    }
    return face.Ascii[codepoint];
  }
  auto it = std::lower_bound(face.Others.begin(), face.Others.end(), codepoint,
                             [](const auto& entry, char32_t cp) { return entry.first < cp; });
  if (it == face.Others.end() || it->first != codepoint) {
    it = face.Others.insert(it, {codepoint, Rasterise(face, codepoint)});
  }
  return it->second;
}

namespace {
constexpr std::int8_t UnknownKerning = INT8_MIN;
}

int GlyphCache::Kerning(Face& face, char32_t left, char32_t right) {
  // Pairs with a non-ASCII character are not cached and go to the font source each time.
  if (left >= 128 || right >= 128) return Fonts.Kerning(left, right, face.Pixels);
  if (face.AsciiKerning.empty()) face.AsciiKerning.assign(128 * 128, UnknownKerning);
  std::int8_t& known = face.AsciiKerning[left * 128 + right];
  if (known == UnknownKerning) {
    // Clamping at -127 keeps a real value from equalling the marker -128, which would have it
    // asked for again at each use.
    known = static_cast<std::int8_t>(std::clamp(Fonts.Kerning(left, right, face.Pixels), -127, 127));
  }
  return known;
}

void GlyphCache::Prepare(int pointSize, bool smooth, std::string_view utf8) {
  Face& face = FaceFor(pointSize, smooth);
  // A text already laid out for this face is not added twice.
  if (Layout(face, utf8) != nullptr) return;
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, pos);
    Glyph(face, cp);
    if (previous != 0) (void)Kerning(face, previous, cp);
    previous = cp;
  }
  // Every glyph is in the arena now, so the masks stay where they are
  // while the text is laid out, pen and kerning exactly as TextOut moves.
  TextLayoutBuilder builder;
  std::int64_t pen = 0;
  previous = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, pos);
    if (previous != 0) pen += Kerning(face, previous, cp);
    const CachedGlyph& glyph = Glyph(face, cp);
    builder.Add(static_cast<int>(pen + glyph.Left), glyph.Top, glyph.Width, glyph.Height, Mask(glyph), !smooth);
    pen += glyph.Advance;
    previous = cp;
  }
  face.Layouts.push_back(builder.Finish(std::string(utf8)));
  // A text of one character is that glyph's layout wherever it is drawn.
  std::size_t end = 0;
  // Alone is a signed 16-bit number with -1 for none, which limits the layouts it can refer to.
  // "A" ends at 1, its full size, and qualifies; "AB" does not.
  if (const char32_t cp = NextCodePoint(utf8, end); end == utf8.size() && face.Layouts.size() <= INT16_MAX) {
    GlyphSlot(face, cp).Alone = static_cast<std::int16_t>(face.Layouts.size() - 1);
  }
}

// Compares the whole text with each layout in turn. The pointer holds until the face gains another
// layout.
const TextLayout* GlyphCache::Layout(const Face& face, std::string_view utf8) {
  for (const TextLayout& layout : face.Layouts) {
    if (layout.Text == utf8) return &layout;
  }
  return nullptr;
}

// The caller must pass pos inside the text, as the lead byte is read unchecked. The bytes E3 81 82
// give 3, then 0xC1, then U+3042, and pos moves on by 3.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int length = 1;
  char32_t cp = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    cp = lead & 0x07U;
  } else if (lead >= 0xE0) {
    length = 3;
    cp = lead & 0x0FU;
  } else if (lead >= 0xC0) {
    length = 2;
    cp = lead & 0x1FU;
  } else if (lead >= 0x80) {
    ++pos;
    return U'\uFFFD';
  }
  // Leads from 0xF8 up came through the three-byte branch and are turned away here, as is a
  // sequence cut short by the end of the text.
  if (lead >= 0xF8 || pos + static_cast<std::size_t>(length) > text.size()) {
    ++pos;
    return length == 1 ? cp : U'\uFFFD';
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + static_cast<std::size_t>(i));
    if ((next & 0xC0U) != 0x80U) {
      // Steps over the lead only, so the byte that broke the sequence is decoded by itself: C3 41
      // gives U+FFFD, then "A".
      ++pos;
      return U'\uFFFD';
    }
    cp = (cp << 6) | (next & 0x3FU);
  }
  pos += static_cast<std::size_t>(length);
  return cp;
}

}  // namespace kirruvat::media
