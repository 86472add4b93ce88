// The symbol look of the panels: drawn only while it is switched on, with
// the normal look's colour table untouched, and every pair of panel kinds
// still apart for a player without one kind of cone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "media/image_list.h"

namespace kirruvat {
namespace {

using media::Rgb;

constexpr platform::PixelFormat Xrgb{16, 8, 0, 0xFF000000U};

// A 48-pixel cell as drawn on the frame, top row first.
struct Tile {
  int W = 0, H = 0;
  std::vector<Rgb> Px;
  [[nodiscard]] Rgb At(int x, int y) const { return Px[static_cast<std::size_t>(y * W + x)]; }
};

std::array<std::span<const std::uint8_t>, 12> StoredPictures() {
  std::array<std::span<const std::uint8_t>, 12> files{};
  for (int i = 0; i < 12; ++i) files[static_cast<std::size_t>(i)] = assets::Picture(i);
  return files;
}

std::array<std::span<const std::uint8_t>, 10> StoredSymbols() {
  std::array<std::span<const std::uint8_t>, 10> files{};
  for (int i = 0; i < 10; ++i) files[static_cast<std::size_t>(i)] = assets::SymbolPicture(i);
  return files;
}

// The game's own list, converted for a true-colour frame.
struct Catalogue {
  explicit Catalogue(const media::ColorMapper& mapper = media::ColorMapper(Xrgb, nullptr)) {
    Surface.Mapper = mapper;
    List.LoadInto(mapper);
  }
  // Draws the pattern through the game's own Draw and reads it back.
  Tile Draw(int item, int pattern) {
    Surface.Fill();
    const media::TPictureCollectionItem& it = List.Items[static_cast<std::size_t>(item)];
    it.Draw(Surface, 0, 0, pattern);
    Tile t{it.PatternWidth, it.PatternHeight, {}};
    for (int y = 0; y < t.H; ++y)
      for (int x = 0; x < t.W; ++x) {
        const std::uint32_t p = Surface.Row(y)[x];
        t.Px.push_back({Xrgb.Red(p), Xrgb.Green(p), Xrgb.Blue(p)});
      }
    return t;
  }
  media::TDXImageList List;
  media::FrameSurface Surface;
};

TEST(SymbolLook, DrawnOnlyWhileOnAndOnlyForThePanels) {
  Catalogue c;
  ASSERT_FALSE(c.List.SymbolMode());
  for (int item = 0; item < 12; ++item) {
    SCOPED_TRACE(item);
    const int patterns = c.List.Items[static_cast<std::size_t>(item)].PatternCount();
    std::vector<Tile> plain;
    for (int p = 0; p < patterns; ++p) plain.push_back(c.Draw(item, p));
    c.List.SetSymbolMode(true);
    for (int p = 0; p < patterns; ++p) {
      const Tile symbol = c.Draw(item, p);
      const bool panel = item >= 1 && item <= 10;
      // The eye panels keep their picture: the eye is their shape already.
      const bool same = !panel || item == 5 || item == 10;
      EXPECT_EQ(symbol.Px == plain[static_cast<std::size_t>(p)].Px, same) << "pattern " << p;
    }
    // Back off on the next frame: the plain look again, pixel for pixel.
    c.List.SetSymbolMode(false);
    for (int p = 0; p < patterns; ++p) EXPECT_TRUE(c.Draw(item, p).Px == plain[static_cast<std::size_t>(p)].Px);
  }
}

TEST(SymbolLook, LeavesTheColourTableAndShowsExactlyInThe256ColourLook) {
  media::TDXImageList plainOnly(StoredPictures());
  media::TDXImageList both;
  plainOnly.MakeColorTable();
  both.MakeColorTable();
  EXPECT_EQ(both.ColorTable.Entries, plainOnly.ColorTable.Entries);
  EXPECT_EQ(both.ColorTable.Used, plainOnly.ColorTable.Used);

  // Every colour of the symbol look is an entry of the display's palette,
  // so the 256-colour look shows the shapes as painted.
  media::Palette palette = media::MakeDisplayPalette(both.ColorTable);
  Catalogue exact;
  Catalogue paletted(media::ColorMapper(Xrgb, &palette));
  exact.List.SetSymbolMode(true);
  paletted.List.SetSymbolMode(true);
  for (int item = 1; item <= 10; ++item)
    for (int p = 0; p < 4; ++p) {
      const Tile a = exact.Draw(item, p);
      const Tile b = paletted.Draw(item, p);
      EXPECT_TRUE(a.Px == b.Px) << "item " << item << " pattern " << p;
    }
}

TEST(SymbolLook, AMissingOrDamagedSymbolPictureLeavesItsItemPlain) {
  const auto pictures = StoredPictures();
  auto symbols = StoredSymbols();
  const std::array<std::uint8_t, 6> damaged{'B', 'M', 1, 2, 3, 4};
  symbols[0] = damaged;        // item 1: not a picture
  symbols[1] = symbols[4];     // item 2: the eye panel's, one row too tall
  symbols[2] = {};             // item 3: none
  media::TDXImageList list(pictures, symbols);
  list.LoadInto(media::ColorMapper(Xrgb, nullptr));
  list.SetSymbolMode(true);
  EXPECT_FALSE(list.Items[1].DrawsSymbols());
  EXPECT_FALSE(list.Items[2].DrawsSymbols());
  EXPECT_FALSE(list.Items[3].DrawsSymbols());
  EXPECT_TRUE(list.Items[4].DrawsSymbols());
  // A display restart converts both looks again.
  list.LoadInto(media::ColorMapper(Xrgb, nullptr));
  EXPECT_TRUE(list.Items[4].DrawsSymbols());
  EXPECT_TRUE(list.Items[4].Loaded());
}

// --- Seeing the tiles as a dichromat does --------------------------------

struct Lab {
  double L, a, b;
};

double Linear(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

using Matrix = std::array<std::array<double, 3>, 3>;

// Machado, Oliveira and Fernandes (2009), severity 1.0, applied to linear RGB.
struct Vision {
  const char* Name;
  Matrix M;
};
constexpr Vision kNormal{"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
constexpr Vision kDeuteranopia{"deuteranopia",
                               {{{0.367322, 0.860646, -0.227968},
                                 {0.280085, 0.672501, 0.047413},
                                 {-0.011820, 0.042940, 0.968881}}}};
constexpr Vision kProtanopia{"protanopia",
                             {{{0.152286, 1.052583, -0.204868},
                               {0.114503, 0.786281, 0.099216},
                               {-0.003882, -0.048116, 1.051998}}}};
constexpr Vision kTritanopia{"tritanopia",
                             {{{1.255528, -0.076749, -0.178779},
                               {-0.078411, 0.930809, 0.147602},
                               {0.004733, 0.691367, 0.303900}}}};
constexpr std::array<Vision, 4> kVisions{kNormal, kDeuteranopia, kProtanopia, kTritanopia};

std::array<double, 3> Simulate(const Vision& v, const std::array<double, 3>& lin) {
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const auto& row = v.M[static_cast<std::size_t>(i)];
    out[static_cast<std::size_t>(i)] = std::clamp(row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2], 0.0, 1.0);
  }
  return out;
}

// Linear sRGB to CIELAB, D65 white.
Lab ToLab(const std::array<double, 3>& lin) {
  const double X = 0.4124564 * lin[0] + 0.3575761 * lin[1] + 0.1804375 * lin[2];
  const double Y = 0.2126729 * lin[0] + 0.7151522 * lin[1] + 0.0721750 * lin[2];
  const double Z = 0.0193339 * lin[0] + 0.1191920 * lin[1] + 0.9503041 * lin[2];
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(X / 0.95047), fy = f(Y / 1.0), fz = f(Z / 1.08883);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// CIEDE2000 (Sharma, Wu and Dalal's formulation), kL = kC = kH = 1.
double DeltaE2000(const Lab& p, const Lab& q) {
  constexpr double kPi = 3.14159265358979323846;
  auto deg = [&](double r) { return r * 180.0 / kPi; };
  auto rad = [&](double d) { return d * kPi / 180.0; };
  const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
  const double cm = (c1 + c2) / 2.0;
  const double g = 0.5 * (1.0 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
  const double a1 = (1.0 + g) * p.a, a2 = (1.0 + g) * q.a;
  const double C1 = std::hypot(a1, p.b), C2 = std::hypot(a2, q.b);
  auto hue = [&](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = deg(std::atan2(b, a));
    return h < 0 ? h + 360.0 : h;
  };
  const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
  const double dL = q.L - p.L, dC = C2 - C1;
  double dh = 0;
  if (C1 * C2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2.0 * std::sqrt(C1 * C2) * std::sin(rad(dh / 2.0));
  const double Lm = (p.L + q.L) / 2.0, Cm = (C1 + C2) / 2.0;
  double hm = h1 + h2;
  if (C1 * C2 != 0) {
    if (std::abs(h1 - h2) <= 180)
      hm = (h1 + h2) / 2.0;
    else
      hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2.0 : (h1 + h2 - 360) / 2.0;
  }
  const double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                   0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
  const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  const double rc = 2 * std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7)));
  const double sl = 1 + 0.015 * std::pow(Lm - 50, 2) / std::sqrt(20 + std::pow(Lm - 50, 2));
  const double sc = 1 + 0.045 * Cm, sh = 1 + 0.015 * Cm * t;
  const double rt = -std::sin(rad(2 * dTheta)) * rc;
  return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                   rt * (dC / sc) * (dH / sh));
}

TEST(DeltaE2000, SharmasPublishedPairs) {
  const struct {
    Lab P, Q;
    double Expected;
  } cases[] = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const auto& c : cases) EXPECT_NEAR(DeltaE2000(c.P, c.Q), c.Expected, 1e-4);
}

// A tile as one vision sees it: CIELAB per pixel.
std::vector<Lab> Seen(const Tile& t, const Vision& v) {
  std::vector<Lab> out;
  out.reserve(t.Px.size());
  for (const Rgb c : t.Px) out.push_back(ToLab(Simulate(v, {Linear(c.R), Linear(c.G), Linear(c.B)})));
  return out;
}

// The colour of the tile's face as a whole (its mean in linear light).
Lab MeanColour(const Tile& t, const Vision& v, int x0, int y0, int w, int h) {
  std::array<double, 3> sum{};
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const auto s = Simulate(v, {Linear(t.At(x, y).R), Linear(t.At(x, y).G), Linear(t.At(x, y).B)});
      for (std::size_t i = 0; i < 3; ++i) sum[i] += s[i];
    }
  for (double& part : sum) part /= w * h;
  return ToLab(sum);
}

// How far apart two tiles look: the share of the tile's pixels at which
// the two, as the vision sees them, differ by more than kGlance (CIEDE2000).
// The measure sees colour and shape alike: tiles of far apart colours
// differ almost everywhere, two shapes of one colour where one has ink and
// the other face.
//
// kGlance is a difference that reads at a glance in a patch of a few
// pixels of a speckled tile, also on the pale flash steps: well above the
// face colours of the pairs colour-blind players mistake (plain red and
// green under deuteranopia 19, yellow and green under protanopia 12), and
// above the spread of the plain tiles' own speckle and rims, which are
// alike in every panel and must not count as a difference of kind. kApart,
// the share that must differ, is a tenth of the tile: about a 16 x 16
// patch of a standing tile.
constexpr double kGlance = 35.0;
constexpr double kApart = 0.10;

struct Rect {
  int X, Y, W, H;
};

double ShareApart(const std::vector<Lab>& a, const std::vector<Lab>& b, int width, Rect r) {
  int differ = 0;
  for (int y = r.Y; y < r.Y + r.H; ++y)
    for (int x = r.X; x < r.X + r.W; ++x) {
      const auto i = static_cast<std::size_t>(y * width + x);
      differ += DeltaE2000(a[i], b[i]) > kGlance;
    }
  return static_cast<double>(differ) / (r.W * r.H);
}

// The kinds of tile a player must tell apart on the board: a standing panel
// of each code in each of its flash steps (the steps belong to the codes,
// so a flashing red stands beside an unflashed green), and vanishing
// panels of one step beside each other, as a chain or the collapse after
// the time runs out shows them.
struct Kind {
  int Item, Pattern;
};

struct PairResult {
  Kind A, B;
  double Share;
};

// Every pair of kinds of different codes: standing against standing with
// any steps, vanishing against vanishing of the same step. Vanishing tiles
// are measured over the shrunken tile itself, not the black around it.
std::vector<PairResult> MeasurePairs(Catalogue& c, bool symbols, const Vision& v, int vanishingSteps) {
  c.List.SetSymbolMode(symbols);
  std::vector<std::vector<Lab>> seen(11 * 4);
  auto at = [&](int item, int p) -> const std::vector<Lab>& {
    auto& s = seen[static_cast<std::size_t>(item * 4 + p)];
    if (s.empty()) s = Seen(c.Draw(item, p), v);
    return s;
  };
  std::vector<PairResult> out;
  const Rect standing{0, 0, 48, 52};  // the eye panel's extra row lies under the next row's tile
  for (int a = 1; a <= 5; ++a)
    for (int b = a + 1; b <= 5; ++b)
      for (int pa = 0; pa < 4; ++pa)
        for (int pb = 0; pb < 4; ++pb)
          out.push_back({{a, pa}, {b, pb}, ShareApart(at(a, pa), at(b, pb), 48, standing)});
  static constexpr Rect kShrunk[4] = {{4, 5, 39, 42}, {9, 10, 29, 31}, {14, 15, 19, 21}, {19, 21, 10, 10}};
  for (int a = 6; a <= 10; ++a)
    for (int b = a + 1; b <= 10; ++b)
      for (int p = 0; p < vanishingSteps; ++p) out.push_back({{a, p}, {b, p}, ShareApart(at(a, p), at(b, p), 48, kShrunk[p])});
  return out;
}

std::string Name(Kind k) { return "item " + std::to_string(k.Item) + " pattern " + std::to_string(k.Pattern); }

// The vanishing steps that must stay apart: the last one, a 10-pixel tile
// shown for a sixth of a second as the panel leaves the board, carries a
// shape of a few pixels that nobody plans by.
constexpr int kVanishingStepsChecked = 3;

TEST(SymbolLook, EveryPairStaysApartInEachVision) {
  Catalogue c;
  for (const Vision& v : kVisions) {
    SCOPED_TRACE(v.Name);
    const auto pairs = MeasurePairs(c, true, v, kVanishingStepsChecked);
    const auto worst = std::min_element(pairs.begin(), pairs.end(),
                                        [](const PairResult& x, const PairResult& y) { return x.Share < y.Share; });
    std::printf("symbol look, %-12s: %zu pairs, least share apart %.3f (%s vs %s)\n", v.Name, pairs.size(),
                worst->Share, Name(worst->A).c_str(), Name(worst->B).c_str());
    for (const PairResult& p : pairs) EXPECT_GE(p.Share, kApart) << Name(p.A) << " vs " << Name(p.B);
  }
}

// The measure is worth something only if it fails the pictures it was made
// to replace: the plain panels, told by colour alone, must fall below it
// for the pairs the colour-blind mistake, and pass in normal vision.
TEST(SymbolLook, PlainPanelsFailTheSameMeasure) {
  Catalogue c;
  // Red and green differ in lightness too, which protanopia keeps.
  const struct {
    const Vision& V;
    int A, B;
    bool Apart;
  } cases[] = {
      {kNormal, 1, 4, true}, {kDeuteranopia, 1, 4, false}, {kProtanopia, 1, 4, true},
      {kNormal, 3, 4, true}, {kDeuteranopia, 3, 4, false}, {kProtanopia, 3, 4, false},
  };
  for (const auto& k : cases) {
    c.List.SetSymbolMode(false);
    const double share = ShareApart(Seen(c.Draw(k.A, 0), k.V), Seen(c.Draw(k.B, 0), k.V), 48, {0, 0, 48, 52});
    EXPECT_EQ(share >= kApart, k.Apart) << k.V.Name << " items " << k.A << "," << k.B << ": " << share;
  }
}

// The colour most of a tile's face shows: its face colour without the
// speckle, the rims and the eye.
Rgb FaceColour(const Tile& t) {
  std::vector<std::pair<std::uint32_t, int>> counts;
  for (int y = 2; y < 46; ++y)
    for (int x = 2; x < 46; ++x) {
      const std::uint32_t key = media::Pack(t.At(x, y));
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == key; });
      if (it == counts.end())
        counts.emplace_back(key, 1);
      else
        ++it->second;
    }
  return media::Unpack(
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
          ->first);
}

// The figures for the record: the plain panels' colour differences pair by
// pair (the mean of the 48 x 48 face, eye included, and the face colour
// alone, flash step 0) as each vision sees them, and the least share apart
// of each look.
TEST(SymbolLook, ReportsThePairsFigures) {
  Catalogue c;
  c.List.SetSymbolMode(false);
  static constexpr const char* kNames[6] = {"", "red", "blue", "yellow", "green", "eye"};
  std::array<Tile, 6> tiles;
  for (int i = 1; i <= 5; ++i) tiles[static_cast<std::size_t>(i)] = c.Draw(i, 0);
  for (const Vision& v : kVisions) {
    std::array<Lab, 6> mean{}, face{};
    for (std::size_t i = 1; i <= 5; ++i) {
      mean[i] = MeanColour(tiles[i], v, 0, 0, 48, 48);
      const Rgb f = FaceColour(tiles[i]);
      face[i] = ToLab(Simulate(v, {Linear(f.R), Linear(f.G), Linear(f.B)}));
    }
    std::string line = std::string("plain dE2000 mean (face colour), ") + v.Name + ":";
    for (std::size_t a = 1; a <= 5; ++a)
      for (std::size_t b = a + 1; b <= 5; ++b) {
        char cell[64];
        std::snprintf(cell, sizeof cell, " %s/%s %.1f (%.1f)", kNames[a], kNames[b], DeltaE2000(mean[a], mean[b]),
                      DeltaE2000(face[a], face[b]));
        line += cell;
      }
    std::printf("%s\n", line.c_str());
  }
  for (const bool symbols : {false, true})
    for (const Vision& v : kVisions) {
      const auto pairs = MeasurePairs(c, symbols, v, 4);
      const auto worst = std::min_element(pairs.begin(), pairs.end(),
                                          [](const PairResult& x, const PairResult& y) { return x.Share < y.Share; });
      const auto below = std::count_if(pairs.begin(), pairs.end(), [](const PairResult& p) { return p.Share < kApart; });
      std::printf("%s look, %-12s (all four vanishing steps): %td of %zu pairs below %.2f, least %.3f (%s vs %s)\n",
                  symbols ? "symbol" : "plain", v.Name, below, pairs.size(), kApart, worst->Share,
                  Name(worst->A).c_str(), Name(worst->B).c_str());
    }
}

}  // namespace
}  // namespace kirruvat
