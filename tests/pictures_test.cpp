// Checks the committed sprite pictures: file format, sizes, palette, and the
// few properties of the art that the game depends on (keyed backgrounds,
// black panel corners, brightness steps, shrinking tiles).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  friend auto operator<=>(const Rgb&, const Rgb&) = default;
};

constexpr Rgb kBlack{0, 0, 0};

void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

bool IsCube(Rgb c) { return c.r % 51 == 0 && c.g % 51 == 0 && c.b % 51 == 0; }

struct Bmp {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<Rgb> palette;  // empty for true colour
  std::vector<Rgb> pixels;   // top row first
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

std::uint32_t Le(const std::vector<std::uint8_t>& d, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d.at(at + static_cast<std::size_t>(i));
  return v;
}

// Reads an uncompressed 8- or 24-bit BMP with a BITMAPINFOHEADER; fails the
// test on anything else.
Bmp Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  const std::vector<std::uint8_t> d{std::istreambuf_iterator<char>(file), {}};
  Bmp bmp;
  EXPECT_GE(d.size(), 54U);
  if (d.size() < 54) return bmp;
  EXPECT_EQ(d[0], 'B');
  EXPECT_EQ(d[1], 'M');
  EXPECT_EQ(Le(d, 2, 4), d.size());
  const std::uint32_t offset = Le(d, 10, 4);
  EXPECT_EQ(Le(d, 14, 4), 40U) << "BITMAPINFOHEADER";
  bmp.width = static_cast<int>(Le(d, 18, 4));
  const auto raw_height = static_cast<std::int32_t>(Le(d, 22, 4));
  EXPECT_GT(raw_height, 0) << "rows stored bottom-up";
  bmp.height = raw_height;
  EXPECT_EQ(Le(d, 26, 2), 1U);
  bmp.bits = static_cast<int>(Le(d, 28, 2));
  EXPECT_EQ(Le(d, 30, 4), 0U) << "uncompressed";
  if (bmp.bits == 8) {
    const std::uint32_t used = Le(d, 46, 4);
    EXPECT_TRUE(used == 0 || used == 256);
    EXPECT_EQ(offset, 54U + 1024U);
    for (std::size_t i = 0; i < 256; ++i)
      bmp.palette.push_back(Rgb{d.at(54 + 4 * i + 2), d.at(54 + 4 * i + 1), d.at(54 + 4 * i)});
  } else {
    EXPECT_EQ(bmp.bits, 24);
    EXPECT_EQ(offset, 54U);
  }
  const std::size_t row_bytes = (static_cast<std::size_t>(bmp.width * bmp.bits / 8) + 3) & ~std::size_t{3};
  EXPECT_EQ(d.size(), offset + row_bytes * static_cast<std::size_t>(bmp.height));
  if (d.size() < offset + row_bytes * static_cast<std::size_t>(bmp.height)) return bmp;
  bmp.pixels.resize(static_cast<std::size_t>(bmp.width * bmp.height));
  for (int y = 0; y < bmp.height; ++y) {
    const std::size_t row = offset + row_bytes * static_cast<std::size_t>(bmp.height - 1 - y);
    for (int x = 0; x < bmp.width; ++x) {
      Rgb c;
      if (bmp.bits == 8) {
        c = bmp.palette[d[row + static_cast<std::size_t>(x)]];
      } else {
        const std::size_t p = row + 3 * static_cast<std::size_t>(x);
        c = Rgb{d[p + 2], d[p + 1], d[p]};
      }
      bmp.pixels[static_cast<std::size_t>(y * bmp.width + x)] = c;
    }
  }
  return bmp;
}

enum class Kind { kMonk, kPanel, kVanishing, kScroll };

struct ItemLayout {
  int width, height, pattern_width, patterns, bits;
  Kind kind;
  Rgb key;
};

constexpr std::array<ItemLayout, 12> kCatalogue{{
    {250, 60, 50, 5, 8, Kind::kMonk, {0, 255, 0}},
    {192, 52, 48, 4, 8, Kind::kPanel, {}},
    {192, 52, 48, 4, 8, Kind::kPanel, {}},
    {192, 52, 48, 4, 8, Kind::kPanel, {}},
    {192, 52, 48, 4, 8, Kind::kPanel, {}},
    {192, 53, 48, 4, 8, Kind::kPanel, {}},
    {192, 52, 48, 4, 8, Kind::kVanishing, {}},
    {192, 52, 48, 4, 8, Kind::kVanishing, {}},
    {192, 52, 48, 4, 24, Kind::kVanishing, {}},
    {192, 52, 48, 4, 8, Kind::kVanishing, {}},
    {192, 53, 48, 4, 8, Kind::kVanishing, {}},
    {100, 30, 50, 2, 8, Kind::kScroll, {0, 0, 255}},
}};

std::string PathOf(int item) {
  std::string path = KIRRUVAT_PICTURES_DIR;
  path += item < 10 ? "/item0" : "/item";
  path += std::to_string(item);
  path += ".bmp";
  return path;
}

const std::array<Bmp, 12>& Pictures() {
  static const std::array<Bmp, 12> pictures = [] {
    std::array<Bmp, 12> p;
    for (int i = 0; i < 12; ++i) p[static_cast<std::size_t>(i)] = Read(PathOf(i));
    return p;
  }();
  return pictures;
}

// The symbol look of panel items 1..10, itemNNs.bmp, at [item].
constexpr int kSymbolLook = 100;  // added to an item number: that item's symbol picture
const std::array<Bmp, 11>& SymbolPictures() {
  static const std::array<Bmp, 11> pictures = [] {
    std::array<Bmp, 11> p;
    for (int i = 1; i <= 10; ++i) {
      std::string path = PathOf(i);
      path.resize(path.size() - 4);
      p[static_cast<std::size_t>(i)] = Read(path + "s.bmp");
    }
    return p;
  }();
  return pictures;
}

// A test's picture: item n, or the symbol look of item n for n + kSymbolLook.
const Bmp& PictureOf(int param) {
  return param >= kSymbolLook ? SymbolPictures()[static_cast<std::size_t>(param - kSymbolLook)]
                              : Pictures()[static_cast<std::size_t>(param)];
}

std::string Trace(const char* what, int n) {
  std::string s = what;
  s += ' ';
  s += std::to_string(n);
  return s;
}

class Picture : public ::testing::TestWithParam<int> {
 protected:
  const Bmp& bmp() const { return PictureOf(GetParam()); }
  const ItemLayout& layout() const { return kCatalogue[static_cast<std::size_t>(GetParam() % kSymbolLook)]; }
};
// The same pictures, grouped by what is checked of them.
using PalettisedPicture = Picture;
using KeyedPicture = Picture;
using PanelPicture = Picture;
using FlashingPanel = Picture;
using VanishingPanel = Picture;

TEST_P(Picture, HasTheCatalogueFormat) {
  ASSERT_EQ(bmp().width, layout().width);
  ASSERT_EQ(bmp().height, layout().height);
  EXPECT_EQ(bmp().bits, layout().bits);
  EXPECT_EQ(bmp().width % layout().pattern_width, 0);
  EXPECT_EQ(bmp().width / layout().pattern_width, layout().patterns);
  ASSERT_EQ(bmp().pixels.size(), static_cast<std::size_t>(layout().width * layout().height));
  for (const Rgb c : bmp().pixels) ASSERT_TRUE(IsCube(c)) << c.r << "," << c.g << "," << c.b;
}

TEST_P(PalettisedPicture, PaletteIsTheColourCubeThenBlack) {
  ASSERT_EQ(bmp().palette.size(), 256U);
  std::set<Rgb> cube;
  for (std::size_t i = 0; i < 216; ++i) {
    EXPECT_TRUE(IsCube(bmp().palette[i]));
    cube.insert(bmp().palette[i]);
  }
  EXPECT_EQ(cube.size(), 216U) << "every cube colour exactly once";
  for (std::size_t i = 216; i < 256; ++i) EXPECT_EQ(bmp().palette[i], kBlack) << i;
  // All palettised pictures share item 0's order, so no picture adds colours
  // to the game's colour table in an order of its own.
  EXPECT_EQ(bmp().palette, Pictures()[0].palette);
}

// Key pixels that cannot be reached from the pattern's border through other
// key pixels would be holes punched into the art.
int EnclosedKeyPixels(const Bmp& bmp, int x0, int w, Rgb key) {
  const int h = bmp.height;
  std::vector<char> seen(static_cast<std::size_t>(w * h), 0);
  std::vector<std::pair<int, int>> stack;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    auto& s = seen[static_cast<std::size_t>(y * w + x)];
    if (s || bmp.At(x0 + x, y) != key) return;
    s = 1;
    stack.emplace_back(x, y);
  };
  for (int x = 0; x < w; ++x) {
    push(x, 0);
    push(x, h - 1);
  }
  for (int y = 0; y < h; ++y) {
    push(0, y);
    push(w - 1, y);
  }
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    push(x + 1, y);
    push(x - 1, y);
    push(x, y + 1);
    push(x, y - 1);
  }
  int enclosed = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (bmp.At(x0 + x, y) == key && !seen[static_cast<std::size_t>(y * w + x)]) ++enclosed;
  return enclosed;
}

TEST_P(KeyedPicture, PatternsStandOnTheKeyColour) {
  const int w = layout().pattern_width;
  const int h = bmp().height;
  const Rgb key = layout().key;
  for (int p = 0; p < layout().patterns; ++p) {
    const int x0 = p * w;
    SCOPED_TRACE(Trace("pattern", p));
    for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
      EXPECT_EQ(bmp().At(x0 + x, y), key) << x << "," << y;
    // The monk's bust is cut off by the bottom edge; everywhere else he is
    // surrounded by background. The scroll, one pixel smaller than its
    // pattern, leaves the right column and the bottom row free.
    if (layout().kind == Kind::kMonk) {
      for (int x = 0; x < w; ++x) EXPECT_EQ(bmp().At(x0 + x, 0), key) << "top row " << x;
      for (int y = 0; y < h; ++y) {
        EXPECT_EQ(bmp().At(x0, y), key) << "left column " << y;
        EXPECT_EQ(bmp().At(x0 + w - 1, y), key) << "right column " << y;
      }
    } else {
      for (int x = 0; x < w; ++x) EXPECT_EQ(bmp().At(x0 + x, h - 1), key) << "bottom row " << x;
      for (int y = 0; y < h; ++y) EXPECT_EQ(bmp().At(x0 + w - 1, y), key) << "right column " << y;
    }
    int art = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) art += bmp().At(x0 + x, y) != key;
    EXPECT_GT(art, w * h / 3) << "the pattern shows something";
    EXPECT_EQ(EnclosedKeyPixels(bmp(), x0, w, key), 0);
  }
}

TEST_P(PanelPicture, CornersAreBlack) {
  const int w = layout().pattern_width;
  const int h = bmp().height;
  for (int p = 0; p < layout().patterns; ++p)
    for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
      EXPECT_EQ(bmp().At(p * w + x, y), kBlack) << "pattern " << p << " at " << x << "," << y;
}

// Over the whole pattern, or with `margin` only the band of that width
// along its edges.
double MeanBrightness(const Bmp& bmp, int x0, int w, int margin = 0) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < bmp.height; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const bool inner = x >= x0 + margin && x < x0 + w - margin && y >= margin && y < bmp.height - margin;
      if (margin > 0 && inner) continue;
      const Rgb c = bmp.At(x, y);
      sum += c.r + c.g + c.b;
      ++n;
    }
  return sum / (3.0 * n);
}

TEST_P(FlashingPanel, StepsGetPaler) {
  // The symbol look keeps its shape in the tone farthest from the face, so
  // there only the face round the shape gets paler.
  const int margin = GetParam() >= kSymbolLook ? 8 : 0;
  double previous = -1;
  for (int p = 0; p < layout().patterns; ++p) {
    const double mean = MeanBrightness(bmp(), p * 48, 48, margin);
    EXPECT_GT(mean, previous + 15) << "pattern " << p;
    previous = mean;
  }
  EXPECT_GT(previous, 200) << "the last step is almost white";
}

TEST_P(VanishingPanel, TileShrinksTowardsTheMiddle) {
  const int h = bmp().height;
  int previous_w = 49;
  int previous_h = h + 1;
  for (int p = 0; p < layout().patterns; ++p) {
    SCOPED_TRACE(Trace("pattern", p));
    int left = 48, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 48; ++x)
        if (bmp().At(p * 48 + x, y) != kBlack) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, left) << "a tile is left";
    const int tw = right - left + 1;
    const int th = bottom - top + 1;
    EXPECT_LT(tw, previous_w);
    EXPECT_LT(th, previous_h);
    EXPECT_LE(std::abs(left - (47 - right)), 1) << "centred across";
    EXPECT_LE(std::abs(top - (h - 1 - bottom)), 1) << "centred down";
    previous_w = tw;
    previous_h = th;
  }
  EXPECT_LE(previous_w, 12);
  EXPECT_LE(previous_h, 12);
}

std::string ItemName(const ::testing::TestParamInfo<int>& param) {
  return Trace("item", param.param % kSymbolLook).replace(4, 1, "") + (param.param >= kSymbolLook ? "s" : "");
}

// The symbol look's pictures share every property of the plain ones.
INSTANTIATE_TEST_SUITE_P(SymbolLook, Picture, ::testing::Range(kSymbolLook + 1, kSymbolLook + 11), ItemName);
INSTANTIATE_TEST_SUITE_P(SymbolLook, PalettisedPicture, ::testing::Values(101, 102, 103, 104, 105, 106, 107, 109, 110),
                         ItemName);
INSTANTIATE_TEST_SUITE_P(SymbolLook, PanelPicture, ::testing::Range(kSymbolLook + 1, kSymbolLook + 11), ItemName);
INSTANTIATE_TEST_SUITE_P(SymbolLook, FlashingPanel, ::testing::Range(kSymbolLook + 1, kSymbolLook + 6), ItemName);
INSTANTIATE_TEST_SUITE_P(SymbolLook, VanishingPanel, ::testing::Range(kSymbolLook + 6, kSymbolLook + 11), ItemName);

INSTANTIATE_TEST_SUITE_P(Catalogue, Picture, ::testing::Range(0, 12), ItemName);
INSTANTIATE_TEST_SUITE_P(Catalogue, PalettisedPicture, ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11), ItemName);
INSTANTIATE_TEST_SUITE_P(Catalogue, KeyedPicture, ::testing::Values(0, 11), ItemName);
INSTANTIATE_TEST_SUITE_P(Catalogue, PanelPicture, ::testing::Range(1, 11), ItemName);
INSTANTIATE_TEST_SUITE_P(Catalogue, FlashingPanel, ::testing::Range(1, 6), ItemName);
INSTANTIATE_TEST_SUITE_P(Catalogue, VanishingPanel, ::testing::Range(6, 11), ItemName);

// The monk must read at a glance on every tile he walks over: a closed black
// outline round his silhouette (every figure pixel that touches the
// background, or the bottom edge where the bust is cut off, is black), and no
// colour of his own that a panel also uses.
TEST(MonkPicture, IsOutlinedInBlack) {
  const Bmp& monk = Pictures()[0];
  const Rgb key = kCatalogue[0].key;
  for (int p = 0; p < kCatalogue[0].patterns; ++p) {
    SCOPED_TRACE(Trace("pattern", p));
    const int x0 = p * kCatalogue[0].pattern_width;
    for (int y = 0; y < monk.height; ++y)
      for (int x = 1; x < kCatalogue[0].pattern_width - 1; ++x) {
        const Rgb c = monk.At(x0 + x, y);
        if (c == key) continue;
        const bool edge = y == monk.height - 1 || monk.At(x0 + x - 1, y) == key || monk.At(x0 + x + 1, y) == key ||
                          monk.At(x0 + x, y - 1) == key || (y + 1 < monk.height && monk.At(x0 + x, y + 1) == key);
        if (edge) {
          ASSERT_EQ(c, kBlack) << "at " << x << "," << y;
        }
      }
  }
}

TEST(MonkPicture, SharesNoColourWithAnyPanel) {
  std::set<Rgb> panel_colours;
  for (int i = 1; i <= 10; ++i) {
    for (const Rgb c : Pictures()[static_cast<std::size_t>(i)].pixels) panel_colours.insert(c);
    for (const Rgb c : SymbolPictures()[static_cast<std::size_t>(i)].pixels) panel_colours.insert(c);
  }
  std::set<Rgb> monk_colours(Pictures()[0].pixels.begin(), Pictures()[0].pixels.end());
  monk_colours.erase(kCatalogue[0].key);
  monk_colours.erase(kBlack);
  EXPECT_GE(monk_colours.size(), 12U) << "a shaded figure, not a silhouette";
  for (const Rgb c : monk_colours) EXPECT_FALSE(panel_colours.contains(c)) << testing::PrintToString(c);
}

// On an 8-bit display the colour table's entries 8 and 9 are replaced by
// system colours. They receive the first two non-system cube colours of item
// 0's palette, so no picture may use those two colours.
TEST(PictureColourTable, NoPictureUsesTheColoursTheDisplayTakesOver) {
  const std::set<Rgb> system{{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                             {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                             {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                             {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  std::vector<Rgb> lost;
  for (const Rgb c : Pictures()[0].palette)
    if (!system.contains(c) && lost.size() < 2) lost.push_back(c);
  ASSERT_EQ(lost.size(), 2U);
  for (int i = 0; i < 12; ++i)
    for (const Rgb c : Pictures()[static_cast<std::size_t>(i)].pixels)
      ASSERT_TRUE(c != lost[0] && c != lost[1]) << "item " << i;
  for (int i = 1; i <= 10; ++i)
    for (const Rgb c : SymbolPictures()[static_cast<std::size_t>(i)].pixels)
      ASSERT_TRUE(c != lost[0] && c != lost[1]) << "symbol item " << i;
}

}  // namespace
