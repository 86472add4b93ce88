// The scroll: an unrolled scroll with a green roller at its left end and a
// few columns of brush writing; pattern 1 is the same scroll caught in a
// glint.
#include <array>
#include <cmath>
#include <cstddef>

#include "art.hpp"

namespace kirruvat::pictures {

namespace {

constexpr int kW = 50;
constexpr int kH = 30;

// Brush-written characters, 5 x 5: '#' is full ink, '+' the thin tail of a
// stroke where the brush lifts.
using Glyph = std::array<const char*, 5>;
constexpr std::array<Glyph, 10> kWriting{{
    {"..#..", "#.#.#", "#.#.#", "#.#.#", "####+"},
    {"..#..", "####+", "..#..", ".+.#.", "#...#"},
    {".###.", ".#.#.", ".###.", ".#.#.", ".###."},
    {"..#..", "..#..", ".#.#.", ".#..#", "+...#"},
    {".###+", ".....", "..##.", ".....", "####+"},
    {"..#..", "####+", ".###.", "#.#.#", "..#.."},
    {"..+..", "...#.", "#.#.#", "#.#.#", ".###."},
    {"..#..", "..##+", "..#..", "..#..", "####+"},
    {"+#.#.", "####+", ".#.#.", "####+", ".#..#"},
    {"..#..", "#.#.#", ".##..", "+.#.#", ".##.."},
}};

// The title down the roller, 3 x 3 each.
using Mark = std::array<const char*, 3>;
constexpr std::array<Mark, 4> kTitle{{
    {"###", ".#.", "###"},
    {".#.", "###", ".#."},
    {"#.#", "###", "#.#"},
    {"###", "#.#", "###"},
}};

}  // namespace

Image ScrollPattern(int pattern) {
  const bool lit = pattern == 1;
  Image img(kW, kH, kKeyBlue);
  const Rgb paper = kWhite;
  const Rgb paper_shade = lit ? kWhite : Cube(4, 4, 4);
  const Rgb paper_line = lit ? Cube(3, 3, 3) : Cube(1, 1, 1);
  const Rgb ink = lit ? Cube(3, 3, 3) : kBlack;
  const Rgb ink_thin = lit ? Cube(4, 4, 4) : Cube(2, 2, 2);
  const double pale = lit ? 0.55 : 0.0;
  auto roller = [&](Rgb c) { return Paler(c, pale); };

  // Paper, from the roller to the stick at the far end.
  const int px0 = 8;
  const int px1 = 47;
  const int py0 = 3;
  const int py1 = 25;
  for (int y = py0; y <= py1; ++y)
    for (int x = px0; x <= px1; ++x) {
      Rgb c = paper;
      if (y == py0 || y == py1)
        c = paper_line;
      else if (x <= px0 + 1 || y == py1 - 1 || y == py0 + 1 || y == py1 - 2)
        c = paper_shade;  // the roller's shadow, and the mounting's border lines
      img.At(x, y) = c;
    }
  // The stick that weighs down the far end, a little longer than the paper.
  for (int y = py0 - 1; y <= py1 + 1; ++y) {
    const bool end = y == py0 - 1 || y == py1 + 1;
    img.At(px1, y) = roller(end ? Cube(0, 1, 0) : Cube(0, 4, 0));
    img.At(px1 + 1, y) = roller(end ? Cube(0, 1, 0) : Cube(0, 2, 0));
  }

  // Columns of writing, read from the right; the last column is the
  // writer's name and seal.
  std::size_t next = 0;
  for (int col = 0; col < 4; ++col) {
    const int x0 = 39 - col * 7;
    const int chars = col == 3 ? 2 : 3;
    for (int k = 0; k < chars; ++k) {
      const Glyph& g = kWriting[next++ % kWriting.size()];
      for (int gy = 0; gy < 5; ++gy)
        for (int gx = 0; gx < 5; ++gx) {
          const char m = g[static_cast<std::size_t>(gy)][gx];
          if (m != '.') img.At(x0 + gx, py0 + 3 + k * 6 + gy) = m == '#' ? ink : ink_thin;
        }
    }
  }
  {
    const Rgb seal = lit ? Cube(5, 2, 2) : Cube(4, 0, 0);
    for (int y = py1 - 6; y <= py1 - 4; ++y)
      for (int x = 19; x <= 21; ++x) img.At(x, y) = seal;
    img.At(20, py1 - 5) = lit ? Cube(5, 4, 4) : Cube(5, 2, 2);
  }

  // The roller: a green cylinder standing taller than the paper, with a
  // knob at each end; lit from the left.
  for (int y = 0; y <= 28; ++y)
    for (int x = 0; x <= 8; ++x) {
      const bool knob = y <= 1 || y >= 27;
      if (knob && (x < 1 || x > 7)) continue;
      Rgb c;
      if (x == 0 || x == 8 || y == 0 || y == 28)
        c = Cube(0, 1, 0);
      else if (knob)
        c = x <= 2 ? Cube(0, 3, 0) : Cube(0, 2, 0);
      else if (x == 1)
        c = Cube(0, 3, 0);
      else if (x == 2)
        c = Cube(1, 5, 1);
      else if (x <= 5)
        c = Cube(0, 4, 0);
      else if (x == 6)
        c = Cube(0, 3, 0);
      else
        c = Cube(0, 2, 0);
      if (y == 2 || y == 26) c = Cube(0, 1, 0);  // rims where the knobs join
      img.At(x, y) = roller(c);
    }
  // Red lettering down the roller.
  const Rgb letter = lit ? Cube(5, 2, 2) : Cube(4, 0, 0);
  for (std::size_t k = 0; k < kTitle.size(); ++k)
    for (int my = 0; my < 3; ++my)
      for (int mx = 0; mx < 3; ++mx)
        if (kTitle[k][static_cast<std::size_t>(my)][mx] == '#')
          img.At(3 + mx, 5 + static_cast<int>(k) * 5 + my) = letter;
  return img;
}

}  // namespace kirruvat::pictures
