// The board's tiles: four colour panels and the eye panel, their brightness
// steps for the flash, and the shrinking steps of a vanishing tile.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "art.hpp"

namespace kirruvat::pictures {

namespace {

// The tints of one tile colour available in the cube, from nearly black to
// white. A tile takes its colours from a window of this ladder; the flash
// steps slide the window towards white, so the paler tiles keep their
// speckle instead of washing out to a flat colour.
struct Ladder {
  std::vector<Rgb> tints;
  int base;  // index of the face colour of the plain tile
};

Ladder LadderOf(int item) {
  switch (item) {
    case 1:  // red
      return {{Cube(1, 0, 0), Cube(2, 0, 0), Cube(3, 0, 0), Cube(4, 0, 0), Cube(5, 0, 0), Cube(5, 1, 1), Cube(5, 2, 2),
               Cube(5, 3, 3), Cube(5, 4, 4), Cube(5, 5, 5)},
              3};
    case 2:  // blue
      return {{Cube(0, 0, 1), Cube(0, 0, 2), Cube(0, 0, 3), Cube(0, 1, 4), Cube(1, 2, 5), Cube(2, 3, 5), Cube(3, 3, 5),
               Cube(3, 4, 5), Cube(4, 4, 5), Cube(5, 5, 5)},
              3};
    case 3:  // yellow
      return {{Cube(2, 1, 0), Cube(3, 2, 0), Cube(4, 3, 0), Cube(5, 4, 0), Cube(5, 5, 1), Cube(5, 5, 2), Cube(5, 5, 3),
               Cube(5, 5, 4), Cube(5, 5, 5)},
              4};
    case 4:  // green
      return {{Cube(0, 1, 0), Cube(0, 2, 0), Cube(0, 3, 0), Cube(0, 4, 0), Cube(1, 5, 1), Cube(2, 5, 2), Cube(3, 5, 3),
               Cube(4, 5, 4), Cube(5, 5, 5)},
              3};
    case 5:  // the eye panel's magenta
      return {{Cube(1, 0, 1), Cube(2, 0, 2), Cube(3, 0, 3), Cube(4, 0, 4), Cube(5, 0, 5), Cube(5, 1, 5), Cube(5, 2, 5),
               Cube(5, 3, 5), Cube(5, 4, 5), Cube(5, 5, 5)},
              3};
    default: throw std::logic_error("no tile colours for this item");
  }
}

// The colours of one tile, darkest first.
struct Ramp {
  Rgb deep;   // bottom line of the front edge
  Rgb edge;   // the front edge
  Rgb dark;   // shaded rims and dark speckles
  Rgb base;   // the face
  Rgb light;  // light speckles and the inner lit rim
  Rgb high;   // the lit top and left rim
};

// The ramp of a tile, `step` of the way (0..1) from the plain tile to the
// palest flash.
Ramp RampOf(int item, double step) {
  const Ladder l = LadderOf(item);
  const int top = static_cast<int>(l.tints.size()) - 1;
  // The palest tile has its face one tint short of white.
  const int shift = static_cast<int>(std::lround(step * (top - 1 - l.base)));
  auto at = [&](int offset) { return l.tints[static_cast<std::size_t>(std::clamp(l.base + shift + offset, 0, top))]; };
  return {at(-3), at(-2), at(-1), at(0), at(1), at(3)};
}

// Smooth value noise on a coarse lattice, so the speckle clusters a little
// like grain in stone instead of looking like television snow.
class Grain {
 public:
  Grain(std::uint64_t seed, int cells) : cells_(cells) {
    Random rng(seed);
    lattice_.resize(static_cast<std::size_t>((cells + 2) * (cells + 2)));
    for (double& v : lattice_) v = rng.Unit();
  }
  // u, v in [0, 1].
  double At(double u, double v) const {
    const double fx = u * cells_;
    const double fy = v * cells_;
    const int ix = std::clamp(static_cast<int>(fx), 0, cells_);
    const int iy = std::clamp(static_cast<int>(fy), 0, cells_);
    const double tx = fx - ix;
    const double ty = fy - iy;
    auto l = [&](int x, int y) { return lattice_[static_cast<std::size_t>(y * (cells_ + 2) + x)]; };
    const double a = l(ix, iy) + (l(ix + 1, iy) - l(ix, iy)) * tx;
    const double b = l(ix, iy + 1) + (l(ix + 1, iy + 1) - l(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
  }

 private:
  int cells_;
  std::vector<double> lattice_;
};

// The olive blob with its eye, painted onto a face of w x h pixels at (0, 0).
void PaintEye(Image& img, int w, int h, double step) {
  const double s = w / 48.0;
  const double cx = w / 2.0;
  const double cy = h / 2.0 + 0.5 * s;
  const Rgb olive_line = Cube(1, 1, 0);
  const Rgb olive_dark = Cube(2, 2, 0);
  const Rgb olive = Cube(3, 3, 0);
  const Rgb olive_light = Cube(4, 4, 1);
  const Rgb olive_high = Cube(5, 5, 2);

  auto blob_radius = [&](double angle) {
    return 15.5 * s *
           (1.0 + 0.07 * std::sin(3.0 * angle + 0.6) + 0.05 * std::sin(5.0 * angle + 2.1) +
            0.03 * std::sin(7.0 * angle + 4.0));
  };
  auto in_blob = [&](double x, double y) {
    const double dx = x - cx;
    const double dy = y - cy;
    return std::hypot(dx, dy) <= blob_radius(std::atan2(dy, dx));
  };
  // Almond-shaped eye: the overlap of two circles, one above and one below.
  const double eye_half_w = 10.5 * s;
  const double eye_half_h = 6.0 * s;
  const double big_r = (eye_half_w * eye_half_w + eye_half_h * eye_half_h) / (2.0 * eye_half_h);
  auto in_eye = [&](double x, double y) {
    const double dx = x - cx;
    const double dy = y - cy;
    const double up = std::hypot(dx, dy - (big_r - eye_half_h));
    const double down = std::hypot(dx, dy + (big_r - eye_half_h));
    return up <= big_r && down <= big_r;
  };
  // On the smallest tiles the eye is only a white patch with a dark dot.
  const bool small = s < 0.5;
  const double pupil_r = small ? 0.75 : std::max(1.2, 4.0 * s);
  const double pupil_x = cx + 0.5 * s;
  const double pupil_y = cy + 0.5 * s;

  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      if (!in_blob(px, py)) {
        // A soft shadow of the blob on the tile, down and to the right.
        if (in_blob(px - 1.5 * s, py - 1.5 * s) && img.At(x, y) != kBlack)
          img.At(x, y) = Mix(img.At(x, y), kBlack, 0.4);
        continue;
      }
      bool rim = false;
      for (const auto& [ox, oy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        if (!in_blob(px + ox, py + oy)) rim = true;
      Rgb c;
      if (rim) {
        c = olive_line;
      } else {
        // Lit from the upper left, like the tile rims.
        const double nx = (px - cx) / (16.0 * s);
        const double ny = (py - cy) / (16.0 * s);
        const double light = -0.55 * nx - 0.65 * ny + 0.5 * std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
        if (light > 0.62)
          c = olive_high;
        else if (light > 0.38)
          c = olive_light;
        else if (light > 0.0)
          c = olive;
        else
          c = olive_dark;
      }
      if (in_eye(px, py)) {
        bool lid = false;
        if (!small)
          for (const auto& [ox, oy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            if (!in_eye(px + ox, py + oy)) lid = true;
        const double pd = std::hypot(px - pupil_x, py - pupil_y);
        if (lid)
          c = olive_line;
        else if (pd <= pupil_r * 0.45 && s > 0.5)
          c = Cube(0, 0, 1);
        else if (pd <= pupil_r)
          c = kBlack;
        else if (pd <= pupil_r + 1.2 * s && s > 0.5)
          c = Cube(1, 1, 1);  // iris ring
        else if (!small && py < cy - eye_half_h + 2.2 * s)
          c = Cube(4, 4, 4);  // shade under the upper lid
        else
          c = kWhite;
        // The glint on the pupil.
        if (!small && std::hypot(px - (pupil_x - 1.6 * s), py - (pupil_y - 1.6 * s)) < 1.0 * s + 0.2) c = kWhite;
      }
      img.At(x, y) = Paler(c, 0.8 * step);
    }
}

// The bold shape each colour carries in the symbol look, for players who
// cannot tell the colours apart: (x, y) from the face's middle, in pixels
// of a 48-pixel face. The four differ in outline, not only in size, and
// overlap little, so they stay apart as the tile shrinks: a thick ring,
// whose hole no other shape has, a square whose corners stand well outside
// that ring, a triangle on its base, and a plus with narrow arms.
bool InSymbol(int item, double x, double y) {
  const double ax = std::abs(x);
  const double ay = std::abs(y);
  switch (item) {
    case 1: return x * x + y * y <= 12.5 * 12.5 && x * x + y * y >= 5.5 * 5.5;
    case 2: return ax <= 13.5 && ay <= 13.5;
    case 3: return y >= -14.5 && y <= 12.5 && ax <= 16.0 * (y + 14.5) / 27.0;
    case 4: return (ax <= 4.5 && ay <= 15.0) || (ay <= 4.5 && ax <= 15.0);
    default: return false;
  }
}

// Relative luminance of a cube colour, for choosing the ink.
double Luminance(Rgb c) {
  auto lin = [](std::uint8_t v) {
    const double u = v / 255.0;
    return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// Paints the shape of a colour panel onto its face of w x h pixels. The
// ink is the tone farthest from the face: white with a black outline on a
// dark face, near black on a light one (yellow, green, and every colour's
// paler flash steps). Lightness is what every kind of colour blindness
// keeps, so the shape reads whatever the hue looks like.
void PaintSymbol(Image& img, int item, int w, int h, Rgb face) {
  const double s = w / 48.0;
  const double cx = w / 2.0;
  const double cy = h / 2.0;
  const bool dark_ink = Luminance(face) > 0.2;
  const Rgb ink = dark_ink ? Cube(1, 1, 1) : kWhite;
  // The outline is two pixels wide on a whole tile, one on the first
  // shrinking steps and none on the smallest, where it would eat the shape.
  const int outline = s < 0.3 ? 0 : (s > 0.9 ? 2 : 1);
  const Rgb line = dark_ink ? kWhite : kBlack;
  std::vector<char> inside(static_cast<std::size_t>(w * h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      inside[static_cast<std::size_t>(y * w + x)] = InSymbol(item, (x + 0.5 - cx) / s, (y + 0.5 - cy) / s) ? 1 : 0;
  auto in = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && inside[static_cast<std::size_t>(y * w + x)] != 0;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (in(x, y)) {
        img.At(x, y) = ink;
        continue;
      }
      bool near = false;
      for (int oy = -outline; oy <= outline && !near; ++oy)
        for (int ox = -outline; ox <= outline && !near; ++ox)
          near = ox * ox + oy * oy <= outline * outline + 1 && in(x + ox, y + oy);
      if (near) img.At(x, y) = line;
    }
}

// One tile of w x (face_h + edge_h) pixels: speckled face, lit rims, darker
// front edge, black corners. `step` is the flash step, 0 for the plain tile.
Image Tile(int item, int w, int face_h, int edge_h, std::uint64_t seed, double step, PanelLook look) {
  const Ramp ramp = RampOf(item, step);
  const int h = face_h + edge_h;
  Image img(w, h, ramp.base);
  Grain grain(seed, 6);
  Random rng(seed ^ 0xA5A5A5A5ULL);
  const bool large = w >= 20;

  for (int y = 0; y < face_h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w;
      const double v = (y + 0.5) / face_h;
      const double g = grain.At(u, v);
      const double n = rng.Unit();
      // Grain and a faint slope of the light decide how likely a speckle
      // is here; the pixel's own draw decides whether it is one.
      const double slope = (u + v) * 0.5;  // 0 at the lit corner, 1 opposite
      Rgb c = ramp.base;
      if (n < 0.03 + 0.16 * g * g + 0.06 * slope)
        c = ramp.dark;
      else if (n > 0.95 - 0.07 * (1.0 - g) - 0.04 * (1.0 - slope))
        c = ramp.light;
      // Rims: lit along the top and left, shaded along the right and bottom.
      if (y == 0 || x == 0)
        c = ramp.high;
      else if (large && (y == 1 || x == 1))
        c = ramp.light;
      else if (x == w - 1)
        c = large ? ramp.edge : ramp.dark;
      else if (y == face_h - 1 || (large && x == w - 2))
        c = ramp.dark;
      else if (large && y == face_h - 2 && c == ramp.light)
        c = ramp.base;
      img.At(x, y) = c;
    }
  // A small glint in the lit corner.
  if (large) {
    for (const auto& [x, y] : {std::pair{3, 6}, {4, 5}, {5, 4}, {6, 3}}) img.At(x, y) = ramp.high;
    for (const auto& [x, y] : {std::pair{3, 7}, {7, 3}, {4, 6}, {6, 4}}) img.At(x, y) = ramp.light;
  }
  for (int y = face_h; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb c = (y == h - 1) ? ramp.deep : ramp.edge;
      if (y == face_h && edge_h > 2) c = ramp.dark;  // where the face turns into the edge
      if (y > face_h && y < h - 1 && rng.Unit() < 0.07) c = ramp.deep;
      if (x == 0 && y < h - 1) c = ramp.dark;
      if (x == w - 1) c = ramp.deep;
      img.At(x, y) = c;
    }
  if (item == 5) PaintEye(img, w, face_h, step);  // the eye is the eye panel's shape in both looks
  if (look == PanelLook::kSymbol && item != 5) PaintSymbol(img, item, w, face_h, ramp.base);
  for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) img.At(x, y) = kBlack;
  return img;
}

constexpr double kFlashStep[4] = {0.0, 0.4, 0.75, 1.0};

int TileItem(int item) { return item >= 6 ? item - 5 : item; }

std::uint64_t SeedOf(int tile_item) { return 0x6B69727275ULL * 31 + static_cast<std::uint64_t>(tile_item); }

}  // namespace

Image PanelPattern(int item, int pattern, PanelLook look) {
  const int face_h = item == 5 ? 49 : 48;
  return Tile(item, 48, face_h, 4, SeedOf(item), kFlashStep[pattern], look);
}

Image VanishingPattern(int item, int pattern, PanelLook look) {
  const int tile = TileItem(item);
  const int cell_h = tile == 5 ? 53 : 52;
  struct Size {
    int w, h, edge;
  };
  static constexpr Size kColour[4] = {{39, 42, 3}, {29, 31, 3}, {19, 21, 2}, {10, 10, 1}};
  static constexpr Size kEye[4] = {{39, 43, 3}, {29, 32, 3}, {19, 22, 2}, {10, 11, 1}};
  const Size size = (tile == 5 ? kEye : kColour)[pattern];
  Image cell(48, cell_h, kBlack);
  const Image t = Tile(tile, size.w, size.h - size.edge, size.edge,
                       SeedOf(tile) + 7 * static_cast<std::uint64_t>(pattern + 1), 0.0, look);
  cell.Blit(t, (48 - size.w) / 2, (cell_h - size.h) / 2);
  return cell;
}

}  // namespace kirruvat::pictures
