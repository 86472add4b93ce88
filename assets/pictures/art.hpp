// Shared pieces of the picture generator: a small RGB canvas, the colour
// cube every picture is painted with, and the entry points of each item's art.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kirruvat::pictures {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The six channel levels of the colour cube.
inline constexpr std::array<int, 6> kLevels{0, 51, 102, 153, 204, 255};

// A cube colour from level indices 0..5 per channel.
constexpr Rgb Cube(int r, int g, int b) {
  return Rgb{static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51), static_cast<std::uint8_t>(b * 51)};
}

bool IsCubeColour(Rgb c);
// Nearest cube colour, channel by channel.
Rgb QuantiseToCube(double r, double g, double b);
// Moves a cube colour towards white by the fraction t (0 = unchanged, 1 = white).
Rgb Paler(Rgb c, double t);
// Moves a colour towards another by fraction t, result snapped to the cube.
Rgb Mix(Rgb a, Rgb b, double t);

inline constexpr Rgb kBlack = Cube(0, 0, 0);
inline constexpr Rgb kWhite = Cube(5, 5, 5);
inline constexpr Rgb kLime = Cube(0, 5, 0);     // the monk's key colour
inline constexpr Rgb kKeyBlue = Cube(0, 0, 5);  // the scroll's key colour

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;

  Image() = default;
  Image(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}
  Rgb& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  void Set(int x, int y, Rgb c) {
    if (Inside(x, y)) At(x, y) = c;
  }
  // Copies src with its top-left corner at (x, y).
  void Blit(const Image& src, int x, int y);
};

// Deterministic pseudo-random numbers (SplitMix64), so every run paints the
// same pixels.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Uniform in [0, 1).
  double Unit();
  // Uniform in [0, n).
  int Below(int n);

 private:
  std::uint64_t state_;
};

// The palette order: the 216 cube colours in the order they appear in every
// palettised picture (followed by 40 unused black entries).
//
// The game builds its colour table from item 0's palette: the 16 system
// colours keep their fixed entries and the other 208 cube colours fill
// entries 8-215 in this order. An 8-bit display, however, keeps entries 8
// and 9 for system colours of its own (a pale green and a pale blue), so the
// first two non-system colours of the order are lost in full-screen mode.
// The order therefore starts with two colours that no picture uses, spring
// green (51,255,153) and violet (204,51,255); the generator refuses to write
// a picture containing either. The remaining colours follow in plain
// red-major order (red slowest, blue fastest).
inline constexpr std::array<Rgb, 2> kUnusedColours{Cube(1, 5, 3), Cube(4, 1, 5)};

constexpr std::array<Rgb, 216> MakePaletteOrder() {
  std::array<Rgb, 216> order{};
  std::size_t n = 0;
  for (const Rgb c : kUnusedColours) order[n++] = c;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        const Rgb c = Cube(r, g, b);
        if (c != kUnusedColours[0] && c != kUnusedColours[1]) order[n++] = c;
      }
  return order;
}

inline constexpr std::array<Rgb, 216> kPaletteOrder = MakePaletteOrder();

struct Item {
  Image picture;
  int pattern_width = 0;
  int pattern_height = 0;
  bool true_colour = false;  // written as 24-bit rather than 8-bit palettised
};

// How a panel tile looks: by colour alone, or with a bold shape for each
// colour, for players who cannot tell the colours apart.
enum class PanelLook { kPlain, kSymbol };

// One pattern per call; the generator lays them side by side.
Image MonkPattern(int pattern);                                                     // 50 x 60 on lime
Image PanelPattern(int item, int pattern, PanelLook look = PanelLook::kPlain);      // items 1-5
Image VanishingPattern(int item, int pattern, PanelLook look = PanelLook::kPlain);  // items 6-10
Image ScrollPattern(int pattern);                                                   // 50 x 30 on blue

std::array<Item, 12> MakeCatalogue();
// The panels of the symbol look, items 1-10 at [0]-[9]: the same sizes,
// patterns and formats as the plain ones.
std::array<Item, 10> MakeSymbolPanels();

void WriteBmp(const std::string& path, const Item& item);
void WriteContactSheet(const std::string& path, const std::array<Item, 12>& items);
// The monk (patterns 0 and 3) standing on each of the ten panels, at a whole
// scale, to judge how well he stands out.
void WriteMonkOnPanels(const std::string& path, const std::array<Item, 12>& items, int scale);

}  // namespace kirruvat::pictures
