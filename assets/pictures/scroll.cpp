// The scroll: an unrolled hanging scroll with a green roller at its left end
// and a few columns of brush writing; pattern 1 is the same scroll caught in
// a glint.
#include <algorithm>
#include <cmath>

#include "art.hpp"

namespace kirruvat::pictures {

namespace {

constexpr int kW = 50;
constexpr int kH = 30;

// One brush-written character in a 5 x 6 cell, made of a few strokes chosen
// by the seed: every character is different but all share a hand.
void Character(Image& img, int x0, int y0, std::uint64_t seed, Rgb ink, Rgb thin) {
  Random rng(seed);
  const int kind = rng.Below(4);
  auto dot = [&](int x, int y, Rgb c) { img.Set(x0 + x, y0 + y, c); };
  // A horizontal stroke or two, one vertical, and a sweep or dots.
  const int top = rng.Below(2);
  for (int x = 0; x < 5; ++x) dot(x, top, x == 4 ? thin : ink);
  if (kind != 1)
    for (int x = 1; x < 4 + rng.Below(2); ++x) dot(x, 3, ink);
  const int vx = 1 + rng.Below(3);
  for (int y = top; y < 6; ++y) dot(vx, y, y == 5 ? thin : ink);
  switch (kind) {
    case 0:  // sweep down to the left
      dot(vx - 1, 4, ink);
      dot(vx - 2, 5, thin);
      break;
    case 1:  // box
      for (int y = 2; y < 5; ++y) {
        dot(0, y, ink);
        dot(4, y, ink);
      }
      for (int x = 0; x < 5; ++x) dot(x, 5, ink);
      break;
    case 2:  // two dots
      dot(0, 2, ink);
      dot(4, 4, thin);
      break;
    default:  // sweep down to the right
      dot(vx + 1, 4, ink);
      dot(vx + 2, 5, ink);
      dot(std::min(vx + 3, 4), 5, thin);
      break;
  }
}

}  // namespace

Image ScrollPattern(int pattern) {
  const bool lit = pattern == 1;
  Image img(kW, kH, kKeyBlue);
  const Rgb paper = kWhite;
  const Rgb paper_shade = Cube(4, 4, 4);
  const Rgb paper_line = lit ? Cube(3, 3, 3) : Cube(1, 1, 1);
  const Rgb ink = lit ? Cube(3, 3, 3) : kBlack;
  const Rgb ink_thin = lit ? Cube(4, 4, 4) : Cube(2, 2, 2);
  const double pale = lit ? 0.5 : 0.0;
  auto roller = [&](Rgb c) { return Paler(c, pale); };

  // Paper, from the roller to the thin stick at the far end.
  const int px0 = 8;
  const int px1 = 47;
  const int py0 = 3;
  const int py1 = 25;
  for (int y = py0; y <= py1; ++y)
    for (int x = px0; x <= px1; ++x) {
      Rgb c = paper;
      if (y == py0 || y == py1 || x == px1) c = paper_line;
      else if (x <= px0 + 1 || y == py1 - 1) c = paper_shade;
      img.At(x, y) = c;
    }
  // The stick that weighs down the far end.
  for (int y = py0 - 1; y <= py1 + 1; ++y) {
    img.At(px1 + 1, y) = roller(Cube(0, 2, 0));
    img.At(px1, y) = roller(y == py0 - 1 || y == py1 + 1 ? Cube(0, 2, 0) : Cube(0, 4, 0));
  }
  // A border band inside the paper.
  for (int x = px0 + 3; x <= px1 - 3; ++x) {
    img.At(x, py0 + 2) = paper_shade;
    img.At(x, py1 - 3) = paper_shade;
  }

  // Columns of writing, read from the right.
  Random layout(0x5C7011ULL);
  for (int col = 0; col < 5; ++col) {
    const int x = px1 - 8 - col * 7;
    const int chars = col == 4 ? 2 : 3;
    for (int k = 0; k < chars; ++k)
      Character(img, x, py0 + 4 + k * 6 + (col == 4 ? 3 : 0), layout.Next(), ink, ink_thin);
  }
  // The writer's seal under the last column.
  {
    const Rgb seal = lit ? Cube(5, 2, 2) : Cube(4, 0, 0);
    for (int y = py1 - 7; y <= py1 - 5; ++y)
      for (int x = px0 + 5; x <= px0 + 7; ++x) img.At(x, y) = seal;
    img.At(px0 + 6, py1 - 6) = lit ? Cube(5, 4, 4) : Cube(5, 2, 2);
  }

  // The roller: a green cylinder standing taller than the paper, with knobs.
  for (int y = 0; y <= 28; ++y)
    for (int x = 0; x <= 8; ++x) {
      const bool knob = y <= 1 || y >= 27;
      if (knob && (x < 1 || x > 7)) continue;
      const double u = (x - 3.5) / 4.5;  // across the cylinder, lit from the left
      Rgb c;
      if (x == 0 || x == 8 || y == 0 || y == 28)
        c = Cube(0, 1, 0);
      else if (knob)
        c = Cube(0, 2, 0);
      else if (u < -0.45)
        c = Cube(1, 5, 1);
      else if (u < 0.2)
        c = Cube(0, 4, 0);
      else if (u < 0.6)
        c = Cube(0, 3, 0);
      else
        c = Cube(0, 2, 0);
      if (y == 2 || y == 26) c = Cube(0, 1, 0);  // rims where the knobs join
      img.At(x, y) = roller(c);
    }
  // Red vertical lettering down the roller.
  Random letters(0xC0FFEEULL);
  for (int y = 4; y <= 24; ++y) {
    if ((y - 4) % 5 == 4) continue;
    const int row = (y - 4) % 5;
    for (int x = 3; x <= 5; ++x) {
      const bool mark = row == 0 || row == 2 ? x != 5 || letters.Below(2) == 0
                                             : (x == 4 || letters.Below(3) == 0);
      if (mark) img.At(x, y) = lit ? Cube(5, 2, 2) : Cube(4, 0, 0);
    }
  }
  return img;
}

}  // namespace kirruvat::pictures
