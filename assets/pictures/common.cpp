/*
 * Snaps colours to a cube with steps of 51 per channel and assembles the picture sets as
 * horizontal strips of equal-sized patterns. Both Make functions have Strip paint and join the
 * patterns, then pass the result to CheckColours. A picture that breaks a colour rule throws
 * there, so the caller gets a complete set or an exception. Mix ends in QuantiseToCube, so blended
 * colours stay in the cube.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "art.hpp"

namespace kirruvat::pictures {

bool IsCubeColour(Rgb c) { return c.r % 51 == 0 && c.g % 51 == 0 && c.b % 51 == 0; }

Rgb QuantiseToCube(double r, double g, double b) {
  auto level = [](double v) {
    const double clamped = std::clamp(v, 0.0, 255.0);
    // The nearest step wins: 130 / 51 is about 2.55, which rounds to 3 and gives 153. The clamp
    // keeps the result within a byte.
    return static_cast<std::uint8_t>(std::lround(clamped / 51.0) * 51);
  };
  return Rgb{level(r), level(g), level(b)};
}

Rgb Paler(Rgb c, double t) { return Mix(c, kWhite, t); }

Rgb Mix(Rgb a, Rgb b, double t) {
  return QuantiseToCube(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t);
}

void Image::Blit(const Image& src, int x, int y) {
  // Set drops pixels that fall outside this image, so src may overhang an edge.
  for (int sy = 0; sy < src.height; ++sy)
    for (int sx = 0; sx < src.width; ++sx) Set(x + sx, y + sy, src.At(sx, sy));
}

std::uint64_t Random::Next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The top 53 bits fill a double's precision exactly, so the largest result is 1 - 2^-53 and never
// 1.
double Random::Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

// n must be positive; zero would divide by zero.
int Random::Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

namespace {

Item Strip(int patterns, int w, int h, auto&& pattern_fn) {
  Item item;
  item.pattern_width = w;
  item.pattern_height = h;
  item.picture = Image(w * patterns, h, kBlack);
  for (int p = 0; p < patterns; ++p) {
    const Image one = pattern_fn(p);
    if (one.width != w || one.height != h) throw std::logic_error("pattern has the wrong size");
    item.picture.Blit(one, p * w, 0);
  }
  return item;
}

// Every colour must be one the 8-bit look shows as it is: a cube colour
// that the display does not take over.
void CheckColours(const Item& item) {
  for (const Rgb c : item.picture.pixels) {
    if (!IsCubeColour(c)) throw std::logic_error("picture uses a colour outside the cube");
    if (c == kUnusedColours[0] || c == kUnusedColours[1])
      throw std::logic_error("picture uses a colour the 8-bit display cannot show");
  }
}

}  // namespace

std::array<Item, 12> MakeCatalogue() {
  std::array<Item, 12> items;
  items[0] = Strip(5, 50, 60, [](int p) { return MonkPattern(p); });
  for (int i = 1; i <= 5; ++i) {
    const int h = i == 5 ? 53 : 52;
    items[static_cast<std::size_t>(i)] = Strip(4, 48, h, [i](int p) { return PanelPattern(i, p); });
  }
  for (int i = 6; i <= 10; ++i) {
    const int h = i == 10 ? 53 : 52;
    items[static_cast<std::size_t>(i)] = Strip(4, 48, h, [i](int p) { return VanishingPattern(i, p); });
  }
  // This has to follow the Strip call, which replaces the whole Item and leaves the flag false.
  items[8].true_colour = true;
  items[11] = Strip(2, 50, 30, [](int p) { return ScrollPattern(p); });

  for (const Item& item : items) CheckColours(item);
  return items;
}

std::array<Item, 10> MakeSymbolPanels() {
  std::array<Item, 10> items;
  for (int i = 1; i <= 10; ++i) {
    const int h = i == 5 || i == 10 ? 53 : 52;
    Item& item = items[static_cast<std::size_t>(i - 1)];
    item = Strip(4, 48, h, [i](int p) {
      return i <= 5 ? PanelPattern(i, p, PanelLook::kSymbol) : VanishingPattern(i, p, PanelLook::kSymbol);
    });
    // Item 8 keeps the plain picture's format, so both looks load alike.
    item.true_colour = i == 8;
    CheckColours(item);
  }
  return items;
}

}  // namespace kirruvat::pictures
