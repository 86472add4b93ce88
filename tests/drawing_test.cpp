// Sprite drawing, the colour table and palette, text and rounded
// rectangles on the frame surface.
#include <gtest/gtest.h>

#include "media/canvas.h"
#include "media/image_list.h"
#include "platform/headless/headless_platform.h"

namespace kirruvat {
namespace {

using media::Rgb;
}  // namespace
namespace media {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Rgb. The int conversions make the byte-sized channels print as numbers; streamed as they are,
// they would come out as characters.
void PrintTo(Rgb c, std::ostream* os) { *os << "RGB(" << int{c.R} << ", " << int{c.G} << ", " << int{c.B} << ")"; }
}  // namespace media
namespace {

// The mappers that write pixels and At, which reads them back, share this one format, so the tests
// can compare plain RGB values.
constexpr platform::PixelFormat Xrgb{16, 8, 0, 0xFF000000U};

// A surface showing true colour, cleared to black.
struct TrueColourSurface {
  TrueColourSurface() {
    Surface.Mapper = media::ColorMapper(Xrgb, nullptr);
    Surface.Fill();
  }
  // There is no bounds check here: callers keep x in 0..639 and y in 0..479.
  [[nodiscard]] Rgb At(int x, int y) const {
    const std::uint32_t p = Surface.Row(y)[x];
    return {Xrgb.Red(p), Xrgb.Green(p), Xrgb.Blue(p)};
  }
  media::FrameSurface Surface;
};

// An item whose pixel (x, y) has red x and green y, on a keyed blue column.
media::TPictureCollectionItem CoordinateItem(bool transparent) {
  media::TPictureCollectionItem item;
  item.Pic.Width = 100;
  item.Pic.Height = 30;
  item.Pic.BitsPerPixel = 24;
  // Pixels are appended row by row, so the loop over y has to stay the outer one.
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Column 0 of both 50-pixel patterns, x 0 and x 50, gets the key colour. Elsewhere blue is
      // 1, so no other pixel matches the key and none equals the black of a cleared surface.
      item.Pic.Pixels.push_back(x % 50 == 0 ? Rgb{0, 0, 255}
                                            : Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 1});
    }
  }
  item.PatternWidth = 50;
  item.PatternHeight = 30;
  item.Transparent = transparent;
  item.TransparentColor = 0xFF0000;  // blue, packed 0x00BBGGRR
  // Loading comes last, once pixels, pattern size and key are set, and uses the same format as the
  // surfaces drawn on.
  item.LoadInto(media::ColorMapper(Xrgb, nullptr));
  return item;
}

TEST(Sprites, DrawClipsAtEveryEdgeAndCutsTheSourceAlike) {
  const media::TPictureCollectionItem item = CoordinateItem(false);
  const struct {
    int X, Y, Pattern;
    int ProbeX, ProbeY;
    Rgb Expected;
  } cases[] = {
      {-30, 0, 0, 0, 0, {30, 0, 1}},  // left edge: columns 30.. at x = 0..
      {-30, 0, 0, 19, 5, {49, 5, 1}},
      {600, 10, 1, 639, 10, {89, 0, 1}},  // right edge: pattern 1, its 40 left columns
      {10, -25, 0, 11, 0, {1, 25, 1}},    // top edge
      {10, 470, 1, 11, 479, {51, 9, 1}},  // bottom edge
  };
  // The expected colour is the source position: red is Pattern * 50 + ProbeX - X and green is
  // ProbeY - Y. For the right edge that is 50 + 639 - 600 = 89 and 10 - 10 = 0. A clip that moved
  // the target but not the source would show column 0 instead of column 30 at the left edge.
  for (const auto& c : cases) {
    TrueColourSurface s;
    item.Draw(s.Surface, c.X, c.Y, c.Pattern);
    EXPECT_EQ(s.At(c.ProbeX, c.ProbeY), c.Expected) << c.X << "," << c.Y;
  }
}

// The item has patterns 0 and 1, so 2 is the first one past the end. The positions -50, 640, 480
// and -30 just miss the surface: a 50-pixel pattern at -50 ends before column 0. At the int32
// limits, adding the pattern size to the position would overflow 32 bits.
TEST(Sprites, NothingForPatternsOutOfRangeOrPositionsOffTheSurface) {
  const media::TPictureCollectionItem item = CoordinateItem(false);
  const struct {
    int X, Y, Pattern;
  } cases[] = {{10, 10, 2},  {10, 10, -1}, {-50, 10, 0},      {640, 10, 0},
               {10, 480, 0}, {10, -30, 0}, {INT32_MIN, 0, 0}, {INT32_MAX, INT32_MAX, 1}};
  for (const auto& c : cases) {
    TrueColourSurface s;
    item.Draw(s.Surface, c.X, c.Y, c.Pattern);
    // A grid of every seventh pixel is enough to hit a 50 by 30 pattern drawn by mistake, and
    // since the item has no black pixel, a hit shows up.
    for (int y = 0; y < 480; y += 7)
      for (int x = 0; x < 640; x += 7) ASSERT_EQ(s.At(x, y), (Rgb{0, 0, 0})) << c.X << "," << c.Y << "," << c.Pattern;
  }
}

TEST(Sprites, OnlyTransparentItemsSkipTheirKeyColour) {
  for (const bool transparent : {false, true}) {
    TrueColourSurface s;
    // The mark lies under source column 0, the key column, because the item is drawn at x 100.
    // Drawn opaque, the key's blue replaces it; drawn transparent, the mark stays. Column 101
    // holds an ordinary pixel and is drawn in both cases.
    s.Surface.Row(5)[100] = Xrgb.Pack(9, 9, 9);
    CoordinateItem(transparent).Draw(s.Surface, 100, 0, 0);
    EXPECT_EQ(s.At(100, 5), transparent ? (Rgb{9, 9, 9}) : (Rgb{0, 0, 255}));
    EXPECT_EQ(s.At(101, 5), (Rgb{1, 5, 1}));
  }
}

// A newly constructed list already carries its pattern sizes and transparency flags; neither a
// colour table nor a display is needed to read them.
TEST(Sprites, CatalogueHasTheTableLayout) {
  media::TDXImageList list;
  const int patterns[12] = {5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(list.Items[static_cast<std::size_t>(i)].PatternCount(), patterns[i]) << i;
  EXPECT_TRUE(list.Items[0].Transparent);
  EXPECT_TRUE(list.Items[11].Transparent);
  for (int i = 1; i <= 10; ++i) EXPECT_FALSE(list.Items[static_cast<std::size_t>(i)].Transparent);
}

TEST(ColourTable, FixedEntriesThenTheCubeInPaletteOrder) {
  // Two palettised pictures with the cube in opposite orders, one true
  // colour picture: only the first palette decides entries 8..215.
  std::vector<Rgb> cube;
  // Six levels 51 apart, 0 to 255, give 216 colours with blue changing fastest. The expected
  // entries below depend on this order.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        cube.push_back(
            {static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51), static_cast<std::uint8_t>(b * 51)});
  std::vector<media::TPictureCollectionItem> items(3);
  items[0].Pic.BitsPerPixel = 8;
  items[0].Pic.Palette = cube;
  items[0].Pic.Palette.resize(256);  // black for the rest
  items[1].Pic.BitsPerPixel = 24;
  items[2].Pic.BitsPerPixel = 8;
  // Reversed, this palette begins with white and then (255,255,204). Were it used in place of the
  // first, entry 8 would hold (255,255,204) and not (0,0,51).
  items[2].Pic.Palette.assign(cube.rbegin(), cube.rend());
  const media::ColorTable table = media::BuildColorTable(items);
  // The eight cube corners, made only of 0 and 255, are fixed entries already, so 216 - 8 = 208
  // colours fill entries 8 to 215. With eight fixed entries at each end that makes 224.
  EXPECT_EQ(table.UsedCount(), 224);
  EXPECT_EQ(table.Entries[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(table.Entries[7], (Rgb{192, 192, 192}));
  EXPECT_EQ(table.Entries[252], (Rgb{0, 0, 255}));
  // (0,0,0) and (0,0,255) are fixed entries already: the cube starts at (0,0,51).
  EXPECT_EQ(table.Entries[8], (Rgb{0, 0, 51}));
  EXPECT_EQ(table.Entries[215], (Rgb{255, 255, 204}));
  // Entries 216 to 247 are the 32 left over, 256 - 224: they stay black and are not marked as
  // used.
  for (int e = 216; e < 248; ++e) {
    EXPECT_FALSE(table.Used[static_cast<std::size_t>(e)]);
    EXPECT_EQ(table.Entries[static_cast<std::size_t>(e)], (Rgb{0, 0, 0}));
  }
}

TEST(ColourTable, RealCatalogueGives224Entries) {
  media::TDXImageList list;
  list.MakeColorTable();
  EXPECT_EQ(list.ColorTable.UsedCount(), 224);
  for (int e = 216; e < 248; ++e) EXPECT_FALSE(list.ColorTable.Used[static_cast<std::size_t>(e)]);
}

TEST(Palette, SystemColoursAndNearestEntry) {
  media::TDXImageList list;
  list.MakeColorTable();
  const media::Palette palette = media::MakeDisplayPalette(list.ColorTable);
  // The display palette differs from the colour table here: system colours take over places such
  // as 8, and 246, which lies in the table's unused range.
  EXPECT_EQ(palette.Entries[8], (Rgb{192, 220, 192}));
  EXPECT_EQ(palette.Entries[246], (Rgb{255, 251, 240}));
  EXPECT_EQ(palette.Entries[255], (Rgb{255, 255, 255}));
  EXPECT_EQ(palette.Nearest({0, 0, 0}), 0);
  // Nearest returns an index; comparing the colour found there keeps the check independent of the
  // slot that holds pure red.
  EXPECT_EQ(palette.Entries[static_cast<std::size_t>(palette.Nearest({250, 3, 2}))], (Rgb{255, 0, 0}));
  // The bar's outer colour at a full bar, 5000 = RGB (136, 19, 0), shows as
  // the system's dark red.
  EXPECT_EQ(palette.Nearest(media::Unpack(5000)), 1);
}

// The canvas is built from the surface and the glyph cache, and members are initialised in order
// of declaration, so Canvas has to stay last.
struct CanvasFixture : ::testing::Test {
  TrueColourSurface S;
  media::GlyphCache Glyphs{platform::headless::HeadlessPlatform::SharedFonts()};
  media::TCanvas Canvas{S.Surface, Glyphs};
};

TEST_F(CanvasFixture, FontSizesGiveTheirEmHeights) {
  // The em height is the size times 4/3, rounded to the nearest pixel: 16 gives 21.33, so 21, and
  // 26 gives 34.67, so 35.
  const int sizes[][2] = {{16, 21}, {24, 32}, {26, 35}, {32, 43}, {48, 64}, {64, 85}, {80, 107}};
  for (const auto& [points, pixels] : sizes) {
    media::GlyphCache::Face& face = Glyphs.FaceFor(points, true);
    EXPECT_EQ(face.PixelHeight(), pixels);
    EXPECT_NEAR(face.CellHeight(), pixels, 1) << points;
  }
}

TEST_F(CanvasFixture, TextWidthsOfTheFace) {
  Canvas.SetFontSize(32);
  EXPECT_NEAR(Canvas.TextWidth("Tolbrek-Soft"), 248, 1);
  EXPECT_NEAR(Canvas.TextWidth("Kirruvat"), 158, 2);
  Canvas.SetFontSize(48);
  EXPECT_NEAR(Canvas.TextWidth("PUSH SPECE"), 389, 1);
  EXPECT_EQ(Canvas.TextWidth(""), 0);
}

TEST_F(CanvasFixture, TextSitsInItsCellAndCarriesItsColour) {
  Canvas.SetBrushStyle(media::bsClear);
  Canvas.SetFontColor(0x0000FF);  // red
  Canvas.SetFontSize(32);
  Canvas.TextOut(100, 200, "H");
  // The bounds start inside out, so if no pure red pixel is found bottom stays -1 and the
  // assertion after the loop stops the test.
  int top = 480, bottom = -1, left = 640, right = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (S.At(x, y) == Rgb{255, 0, 0}) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(bottom, 0);
  // The cap stands inside the 43-pixel cell, a few pixels in from its top-left.
  EXPECT_GE(top, 200);
  EXPECT_LE(bottom, 243);
  EXPECT_GE(left, 100);
  EXPECT_LT(right, 100 + Canvas.TextWidth("H"));
  // TextOut leaves the canvas holding the surface, and the hold lasts until Release.
  EXPECT_TRUE(Canvas.IsHeld());
  Canvas.Release();
  EXPECT_FALSE(Canvas.IsHeld());
}

// Text cut by an edge shows exactly the part of the same text, drawn whole
// elsewhere, that falls inside the surface; text wholly off leaves the
// surface untouched.
TEST_F(CanvasFixture, TextOffTheSurfaceIsClipped) {
  constexpr const char* text = "TOLB OVER";
  constexpr int wholeX = 20, wholeY = 150;
  // Each call makes its own canvas, because the fixture's canvas is tied to S; the glyph cache is
  // shared.
  const auto draw = [&](TrueColourSurface& surface, int x, int y) {
    media::TCanvas canvas{surface.Surface, Glyphs};
    canvas.SetBrushStyle(media::bsClear);
    canvas.SetFontSize(80);
    canvas.SetFontColor(0xFFFFFF);
    canvas.TextOut(x, y, text);
  };
  const Rgb black{0, 0, 0};
  TrueColourSurface whole;
  draw(whole, wholeX, wholeY);
  int top = 480, bottom = -1, left = 640, right = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (whole.At(x, y) != black) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  // A blank margin on all four sides shows that the reference was not cut itself. The comparison
  // relies on it when it expects black for positions outside the reference surface.
  ASSERT_TRUE(top > 0 && bottom < 479 && left > 0 && right < 639) << "the whole text must fit for the comparison";

  const struct {
    const char* Edge;
    int X, Y;
  } cut[] = {{"top", wholeX, -50},    {"left", -200, wholeY},  {"right", 400, wholeY},
             {"bottom", wholeX, 420}, {"top-left", -200, -60}, {"bottom-right", 500, 440}};
  for (const auto& c : cut) {
    SCOPED_TRACE(c.Edge);
    TrueColourSurface s;
    draw(s, c.X, c.Y);
    int shown = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        // Maps a pixel of the cut drawing to the same point of the text in the whole one. With X
        // -200, column 0 shows what the whole drawing has at 0 + 200 + 20 = 220.
        const int wx = x - c.X + wholeX, wy = y - c.Y + wholeY;
        const Rgb expected = wx >= 0 && wx < 640 && wy >= 0 && wy < 480 ? whole.At(wx, wy) : black;
        ASSERT_EQ(s.At(x, y), expected) << "at " << x << "," << y;
        // Counting the expected text pixels keeps a case from passing merely because both surfaces
        // are black there.
        if (expected != black) ++shown;
      }
    }
    EXPECT_GT(shown, 100) << "the cut text shows its part inside the surface";
  }

  // At size 80 the em is 107 pixels high, so text at y -200 ends well above row 0. The int32
  // limits check that adding a width or height to the position does not wrap back onto the
  // surface.
  const std::pair<int, int> off[] = {{-100000, 0},           {0, 100000},           {700, 100}, {20, -200},
                                     {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}};
  for (const auto& [x, y] : off) {
    TrueColourSurface s;
    draw(s, x, y);
    for (int py = 0; py < 480; ++py)
      for (int px = 0; px < 640; ++px)
        ASSERT_EQ(s.At(px, py), black) << x << "," << y << " drew at " << px << "," << py;
  }
}

TEST_F(CanvasFixture, RoundRectEdgesAreExclusiveAndOutlinedInBlack) {
  S.Surface.Fill();
  // The outline is black like a cleared surface, so the area around the rectangle is first given a
  // colour that is neither pen nor fill. Otherwise an untouched pixel could not be told from an
  // outlined one.
  for (int y = 0; y < 40; ++y)
    for (int x = 90; x < 420; ++x) S.Surface.Row(y)[x] = Xrgb.Pack(1, 2, 3);
  Canvas.SetBrushColor(0x00FF00);  // green
  Canvas.RoundRect(100, 16, 400, 28, 10, 10);
  const Rgb untouched{1, 2, 3}, pen{0, 0, 0}, fill{0, 255, 0};
  EXPECT_EQ(S.At(100, 22), pen);
  EXPECT_EQ(S.At(399, 22), pen);
  EXPECT_EQ(S.At(400, 22), untouched);
  EXPECT_EQ(S.At(250, 16), pen);
  EXPECT_EQ(S.At(250, 27), pen);
  EXPECT_EQ(S.At(250, 28), untouched);
  EXPECT_EQ(S.At(250, 22), fill);
  EXPECT_EQ(S.At(100, 16), untouched);  // the corner is rounded off
  EXPECT_EQ(S.At(99, 22), untouched);
}

TEST_F(CanvasFixture, RoundRectDegenerateAndReversed) {
  Canvas.SetBrushColor(0x00FF00);
  Canvas.RoundRect(100, 16, 100, 28, 10, 10);  // empty: nothing
  EXPECT_EQ(S.At(100, 20), (Rgb{0, 0, 0}));
  S.Surface.Fill();
  // This pixel lies inside the reordered rectangle, columns 98 to 101 and rows 18 to 25, so
  // drawing has to change it.
  S.Surface.Row(22)[100] = Xrgb.Pack(5, 5, 5);
  Canvas.RoundRect(102, 18, 98, 26, 10, 10);  // reversed: put in order, 98..101
  EXPECT_EQ(S.At(98, 22), (Rgb{0, 0, 0}));
  EXPECT_NE(S.At(100, 22), (Rgb{5, 5, 5}));
}

TEST_F(CanvasFixture, RoundRectFarBeyondTheSurfaceIsClipped) {
  // Around the whole surface: outline and corners lie far outside, every
  // pixel inside is fill.
  Canvas.SetBrushColor(0x00FF00);
  // The width, INT32_MAX - INT32_MIN = 4294967295, does not fit in 32 signed bits, so sizes taken
  // in plain int would overflow.
  Canvas.RoundRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 10, 10);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(S.At(x, y), (Rgb{0, 255, 0})) << x << "," << y;
  // Over the top-left corner, with an ellipse wider than the rectangle and
  // of negative height: its visible part is drawn, nothing at or beyond
  // its exclusive edges x 3 and y 3 is touched.
  const Rgb untouched{5, 5, 5};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) S.Surface.Row(y)[x] = Xrgb.Pack(5, 5, 5);
  Canvas.RoundRect(-5, -5, 3, 3, 1000, -1000);
  EXPECT_NE(S.At(0, 0), untouched);
  // Only the nine pixels with x and y in 0..2 may change, in whatever mix of pen and fill; the
  // rest must keep the background.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_TRUE((x < 3 && y < 3) || S.At(x, y) == untouched) << x << "," << y;
}

TEST_F(CanvasFixture, ClearBrushOutlinesOnly) {
  Canvas.SetBrushColor(0x00FF00);
  // The style has to be set after the colour, since setting a colour turns the brush solid again.
  Canvas.SetBrushStyle(media::bsClear);
  S.Surface.Row(22)[250] = Xrgb.Pack(5, 5, 5);
  Canvas.RoundRect(100, 16, 400, 28, 10, 10);
  EXPECT_EQ(S.At(250, 22), (Rgb{5, 5, 5}));
  EXPECT_EQ(Canvas.BrushStyle(), media::bsClear);
  Canvas.SetBrushColor(0x00FF00);  // setting a colour makes the brush solid again
  EXPECT_EQ(Canvas.BrushStyle(), media::bsSolid);
}

}  // namespace
}  // namespace kirruvat
