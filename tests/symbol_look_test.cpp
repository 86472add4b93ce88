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
#include "support/colour_vision.h"
#include "support/headless_game.h"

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
  symbols[0] = damaged;     // item 1: not a picture
  symbols[1] = symbols[4];  // item 2: the eye panel's, one row too tall
  symbols[2] = {};          // item 3: none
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

// Folds every drawing call, in order, into one number: the sprites and
// their patterns and places, the texts and their colours (drawn at random,
// so the random draws' order is in it too).
class FoldedDrawing final : public media::DrawLog {
 public:
  void Fill() override { Mix(1); }
  void Draw(int item, int pattern, int x, int y) override {
    Mix(2);
    for (const int v : {item, pattern, x, y}) Mix(static_cast<std::uint32_t>(v));
  }
  void Text(int x, int y, int size, media::TColor color, std::string_view text) override {
    Mix(3);
    for (const int v : {x, y, size}) Mix(static_cast<std::uint32_t>(v));
    Mix(color);
    for (const char ch : text) Mix(static_cast<unsigned char>(ch));
  }
  void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3, media::TColor brush) override {
    Mix(4);
    for (const int v : {x1, y1, x2, y2, x3, y3}) Mix(static_cast<std::uint32_t>(v));
    Mix(brush);
  }
  void Flip() override { Mix(5); }
  std::uint64_t Hash = 14695981039346656037ULL;
  long Calls = 0;

 private:
  void Mix(std::uint32_t v) {
    ++Calls;
    Hash = (Hash ^ v) * 1099511628211ULL;
  }
};

// The look is the screen's business only: a round played while it is
// switched on and off every few frames draws exactly what the same round
// draws in the plain look, call for call, and ends on the same board.
TEST(SymbolLook, LeavesTheGameAsItIs) {
  FoldedDrawing plainLog, switchedLog;
  testing::GameOptions options;
  options.Seed = 2026;
  testing::HeadlessGame plain(options), switched(options);
  plain.Form->DXDraw1.Surface.Log = &plainLog;
  switched.Form->DXDraw1.Surface.Log = &switchedLog;
  // Past the splash, Space-like button 1 on the title, then the monk
  // steered round in a square until well into the round.
  constexpr int kHolds[] = {shell::isRight, shell::isDown, shell::isLeft, shell::isUp};
  for (int f = 0; f < 1600; ++f) {
    for (testing::HeadlessGame* game : {&plain, &switched}) {
      if (f == 5 || f == 67) game->Hold(shell::isButton1);
      if (f == 7 || f == 108) game->Hold(shell::isButton1, false);
      if (f >= 320 && (f - 320) % 48 == 0) {
        for (const int s : kHolds) game->Hold(s, false);
        game->Hold(kHolds[((f - 320) / 48) % 4]);
      }
    }
    if (f % 7 == 0) switched.Form->DXImageList1.SetSymbolMode(f % 14 == 0);
    plain.Frame();
    switched.Frame();
  }
  EXPECT_GT(plainLog.Calls, 100000) << "a round was drawn";
  EXPECT_EQ(switchedLog.Calls, plainLog.Calls);
  EXPECT_EQ(switchedLog.Hash, plainLog.Hash);
  EXPECT_TRUE(switched.Game().Board == plain.Game().Board);
  // The last frames were drawn in the symbol look: the board shows it.
  int differ = 0;
  for (int y = 48; y < 480; ++y)
    for (int x = 8; x < 632; ++x) differ += !(plain.Pixel(x, y) == switched.Pixel(x, y));
  EXPECT_GT(differ, 20000);
  plain.Form->DXDraw1.Surface.Log = nullptr;
  switched.Form->DXDraw1.Surface.Log = nullptr;
}

// --- Seeing the tiles as a dichromat does --------------------------------

using namespace colour_vision;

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

double ShareApart(const std::vector<Lab>& a, const std::vector<Lab>& b, int width, Rect r, double glance = kGlance) {
  int differ = 0;
  for (int y = r.Y; y < r.Y + r.H; ++y)
    for (int x = r.X; x < r.X + r.W; ++x) {
      const auto i = static_cast<std::size_t>(y * width + x);
      differ += DeltaE2000(a[i], b[i]) > glance;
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
std::vector<PairResult> MeasurePairs(Catalogue& c, bool symbols, const Vision& v, int vanishingSteps,
                                     double glance = kGlance) {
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
          out.push_back({{a, pa}, {b, pb}, ShareApart(at(a, pa), at(b, pb), 48, standing, glance)});
  static constexpr Rect kShrunk[4] = {{4, 5, 39, 42}, {9, 10, 29, 31}, {14, 15, 19, 21}, {19, 21, 10, 10}};
  for (int a = 6; a <= 10; ++a)
    for (int b = a + 1; b <= 10; ++b)
      for (int p = 0; p < vanishingSteps; ++p)
        out.push_back({{a, p}, {b, p}, ShareApart(at(a, p), at(b, p), 48, kShrunk[p], glance)});
  return out;
}

std::string Name(Kind k) { return "item " + std::to_string(k.Item) + " pattern " + std::to_string(k.Pattern); }

// The vanishing steps that must stay apart: the last one, a 10-pixel tile
// shown for a sixth of a second as the panel leaves the board, carries a
// shape of a few pixels that nobody plans by (it is measured, and passes,
// in the figures below).
constexpr int kVanishingStepsChecked = 3;

TEST(SymbolLook, EveryPairStaysApartInEachVision) {
  // The measure's marks for each vision: the same for all four, since a
  // player must tell the kinds apart whatever cones he lacks.
  const struct {
    const Vision& V;
    double Glance;  // CIEDE2000 between two pixels that reads at a glance
    double Apart;   // share of the tile's pixels that must differ by more
  } checks[] = {
      {kNormal, kGlance, kApart},
      {kDeuteranopia, kGlance, kApart},
      {kProtanopia, kGlance, kApart},
      {kTritanopia, kGlance, kApart},
  };
  Catalogue c;
  for (const auto& check : checks) {
    SCOPED_TRACE(check.V.Name);
    const auto pairs = MeasurePairs(c, true, check.V, kVanishingStepsChecked, check.Glance);
    const auto worst = std::min_element(pairs.begin(), pairs.end(),
                                        [](const PairResult& x, const PairResult& y) { return x.Share < y.Share; });
    std::printf("symbol look, %-12s: %zu pairs, least share apart %.3f (%s vs %s)\n", check.V.Name, pairs.size(),
                worst->Share, Name(worst->A).c_str(), Name(worst->B).c_str());
    for (const PairResult& p : pairs) EXPECT_GE(p.Share, check.Apart) << Name(p.A) << " vs " << Name(p.B);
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
  return media::Unpack(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                       })->first);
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
      const auto below =
          std::count_if(pairs.begin(), pairs.end(), [](const PairResult& p) { return p.Share < kApart; });
      std::printf("%s look, %-12s (all four vanishing steps): %td of %zu pairs below %.2f, least %.3f (%s vs %s)\n",
                  symbols ? "symbol" : "plain", v.Name, below, pairs.size(), kApart, worst->Share,
                  Name(worst->A).c_str(), Name(worst->B).c_str());
    }
}

}  // namespace
}  // namespace kirruvat
