// The monk: a bald monk's bust holding a staff that swings from the upper
// left (pattern 0) through upright (pattern 2) to the upper right (pattern 4).
//
// Each pattern is painted as a few solid parts seen from the front, back to
// front: robe, staff, head, sleeves, hands. The staff is held in front of the
// chest but passes behind the head, which keeps the face clear whichever way
// it leans. A part is shaded by its own colour ramp, lit from the upper left;
// afterwards every part gets an inner line where it meets a part behind it,
// and the whole figure a black outline.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "art.hpp"

namespace kirruvat::pictures {

namespace {

constexpr int kW = 50;
constexpr int kH = 60;

// In drawing order: a later part covers an earlier one.
enum Part : int { kNone = 0, kRobe, kStaff, kHead, kSleeve, kHand, kFrontHand };

// Colours of a part, from its darkest up to its highlight.
struct Ramp {
  Rgb deep, shade, base, light, high;
};

// None of these colours is used by any panel, so the monk never melts into
// the tile he stands on; the outline round him is black. The robe is a
// cerulean blue, brighter and greener than the blue panel's ultramarine, and
// the skin a warm gold, redder than the yellow panel's lemon.
constexpr Ramp kSkin{Cube(4, 2, 1), Cube(5, 3, 1), Cube(5, 4, 2), Cube(5, 4, 3), Cube(5, 4, 3)};
constexpr Ramp kCloth{Cube(0, 1, 2), Cube(0, 2, 3), Cube(0, 3, 4), Cube(1, 4, 5), Cube(3, 5, 5)};
constexpr Ramp kLacquer{Cube(3, 0, 2), Cube(4, 0, 3), Cube(5, 0, 4), Cube(5, 2, 4), Cube(5, 3, 4)};
constexpr Rgb kCollar = Cube(3, 3, 4);
constexpr Rgb kCollarEdge = Cube(4, 5, 5);
constexpr Rgb kCheek = Cube(5, 3, 2);
constexpr Rgb kCatchLight = Cube(2, 2, 3);

struct Vec {
  double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Length(Vec a) { return std::hypot(a.x, a.y); }

// Picks a ramp colour for a lighting value in [-1, 1].
Rgb Shade(const Ramp& r, double light) {
  if (light > 0.86) return r.high;
  if (light > 0.55) return r.light;
  if (light > 0.18) return r.base;
  if (light > -0.25) return r.shade;
  return r.deep;
}

// Light from the upper left and somewhat in front.
double Lambert(double nx, double ny) {
  const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
  return -0.50 * nx - 0.55 * ny + 0.67 * nz;
}

double DistanceToSegment(Vec p, Vec a, Vec b, double* along = nullptr) {
  const Vec ab = b - a;
  const double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
  if (along) *along = t;
  return Length(p - (a + t * ab));
}

// One pixel of the face, in the coordinates of the upright head.
struct Feature {
  int x, y;
  Rgb colour;
};

// Brows, eyes, nose, smile and cheeks, symmetric about x = 25 except the
// nose, which is shaded on the side away from the light.
const std::vector<Feature>& Features() {
  static const std::vector<Feature> features = [] {
    std::vector<Feature> f;
    auto pair = [&](int x, int y, Rgb c) {
      f.push_back({x, y, c});
      f.push_back({49 - x, y, c});
    };
    // Brows: bold, gently arched.
    for (int x = 19; x <= 21; ++x) pair(x, 15, kBlack);
    for (int x = 17; x <= 22; ++x) pair(x, 16, kBlack);
    // Eyes: two by three, with a catch-light.
    for (int y = 18; y <= 20; ++y)
      for (int x = 19; x <= 20; ++x) pair(x, y, kBlack);
    f.push_back({19, 18, kCatchLight});
    f.push_back({29, 18, kCatchLight});
    // Nose.
    for (int y = 21; y <= 23; ++y) f.push_back({25, y, kSkin.shade});
    f.push_back({24, 24, kSkin.shade});
    f.push_back({25, 24, kSkin.deep});
    // Smile: red lips with turned-up corners.
    pair(22, 26, Cube(3, 0, 1));
    pair(23, 27, Cube(4, 0, 1));
    pair(24, 27, Cube(4, 0, 1));
    pair(24, 28, Cube(5, 0, 1));
    // Cheeks.
    for (int x = 16; x <= 18; ++x) pair(x, 24, kCheek);
    pair(17, 23, kCheek);
    return f;
  }();
  return features;
}

class Monk {
 public:
  explicit Monk(int pattern) {
    // Wider steps through the middle of the swing than at its ends, as a
    // pendulum moves.
    static constexpr double kDegrees[5] = {-25.0, -14.0, 0.0, 14.0, 25.0};
    angle_ = kDegrees[pattern] * std::numbers::pi / 180.0;
    tilt_ = angle_ * 0.3;
    dir_ = {std::sin(angle_), -std::cos(angle_)};
    across_ = {-dir_.y, dir_.x};
    upper_fist_ = kPivot + 2.8 * dir_;
    lower_fist_ = kPivot - 2.8 * dir_;
  }

  // Which part covers the point, and its colour there.
  Part Sample(Vec p, Rgb* colour) const {
    if (const Part hand = Hand(p, colour); hand != kNone) return hand;
    if (Sleeve(p, colour)) return kSleeve;
    if (Head(p, colour)) return kHead;
    if (Staff(p, colour)) return kStaff;
    if (Robe(p, colour)) return kRobe;
    return kNone;
  }

  // Inner line colour, used where a part lies over another one.
  Rgb InnerLineOf(Part part) const {
    switch (part) {
      case kHead:
      case kHand:
      case kFrontHand: return kSkin.deep;
      case kStaff: return kLacquer.deep;
      default: return kCloth.deep;
    }
  }

 private:
  static constexpr Vec kPivot{25.0, 46.0};
  static constexpr Vec kNeck{25.0, 35.0};

  Vec ToHead(Vec p) const {
    // Undo the head's tilt about the neck.
    const Vec d = p - kNeck;
    const double c = std::cos(-tilt_);
    const double s = std::sin(-tilt_);
    return kNeck + Vec{c * d.x - s * d.y, s * d.x + c * d.y};
  }

  Vec FromHead(Vec p) const {
    const Vec d = p - kNeck;
    const double c = std::cos(tilt_);
    const double s = std::sin(tilt_);
    return kNeck + Vec{c * d.x - s * d.y, s * d.x + c * d.y};
  }

  bool Robe(Vec p, Rgb* colour) const {
    // Rounded shoulders: a superellipse whose top is the shoulder line.
    const double dx = p.x - 25.0;
    const double dy = p.y - 65.0;
    const double a = 23.6;
    const double b = 31.0;
    const double f = std::pow(std::abs(dx) / a, 2.6) + std::pow(std::abs(dy) / b, 2.6);
    if (f > 1.0) return false;
    const double half = a * std::pow(std::max(0.0, 1.0 - std::pow(std::abs(dy) / b, 2.6)), 1.0 / 2.6);
    const double nx = dx / std::max(half, 1.0) * 0.85;
    const double ny = std::clamp(-std::pow(1.0 - std::min(1.0, (p.y - 34.0) / 12.0), 2.0), -0.9, 0.0);
    // The body lies behind the arms, so it is kept a little darker.
    double light = Lambert(nx, ny) - 0.2;
    // Collar: the robe crosses over at the front, showing a white
    // under-collar in the V at the neck, edged by a lighter band.
    const double depth = p.y - 33.0;
    const double edge = 5.2 - depth * 0.34 - std::abs(dx);
    if (depth < 16.0 && edge > -2.2) {
      if (edge > 1.2)
        *colour = kCollar;
      else if (edge > 0.0)
        *colour = kCollarEdge;
      else
        *colour = kCloth.light;
      return true;
    }
    // Darker folds running down from the arms.
    if (p.y > 48 && std::abs(std::abs(dx) - 15.5) < 0.6) light -= 0.45;
    *colour = Shade(kCloth, light);
    return true;
  }

  bool Staff(Vec p, Rgb* colour) const {
    const Vec d = p - kPivot;
    const double t = Dot(d, dir_);
    const double s = Dot(d, across_);
    // Shaft: laid out row by row, so it is exactly three pixels wide on
    // every row whatever its lean, lit on its left side.
    if (t > -30.0 && t < 38.0) {
      const double centre_x = kPivot.x + (p.y - kPivot.y) * (dir_.x / dir_.y);
      const int first = static_cast<int>(std::lround(centre_x - 1.5));
      const int column = static_cast<int>(std::floor(p.x)) - first;
      if (column >= 0 && column <= 2) {
        *colour = column == 0 ? kLacquer.light : column == 1 ? kLacquer.base : kLacquer.shade;
        return true;
      }
    }
    // The jewel on top: a ball drawn up into a point, on a small collar.
    const double u = t - 40.5;
    const double ball = 2.6;
    const bool in_jewel = (u <= 0.0 && s * s + u * u <= ball * ball) ||
                          (u > 0.0 && u < 3.6 && std::abs(s) <= ball * std::pow(1.0 - u / 3.6, 0.75));
    if (in_jewel) {
      // Lit from the upper left whatever the lean.
      const Vec n = (1.0 / ball) * (p - (kPivot + 40.5 * dir_));
      const double lit = -0.7 * n.x - 0.7 * n.y;
      *colour = lit > 0.55 ? kLacquer.high : lit > 0.05 ? kLacquer.light : lit > -0.5 ? kLacquer.base : kLacquer.shade;
      return true;
    }
    if (t >= 35.6 && t < 37.4 && std::abs(s) <= 2.4) {
      *colour = s < 0 ? kLacquer.base : kLacquer.shade;
      return true;
    }
    return false;
  }

  bool Head(Vec world, Rgb* colour) const {
    const Vec p = ToHead(world);
    const double cx = 25.0;
    const double cy = 20.5;
    // Ears.
    for (const double ex : {13.0, 37.0}) {
      const double u = (p.x - ex) / 2.3;
      const double v = (p.y - 21.5) / 3.0;
      if (u * u + v * v <= 1.0) {
        // The hollow of the ear, towards the head.
        const double inner = ex < cx ? u : -u;
        const bool hollow = inner > -0.1 && std::abs(v) < 0.45;
        *colour = hollow ? kSkin.deep : (ex < cx ? kSkin.base : kSkin.shade);
        return true;
      }
    }
    // Skull and face: round, a little narrower at the jaw.
    const double ry = 12.5;
    const double vy = (p.y - cy) / ry;
    const double rx = 12.0 * (vy > 0 ? 1.0 - 0.12 * vy * vy : 1.0);
    const double vx = (p.x - cx) / rx;
    if (vx * vx + vy * vy > 1.0) {
      // Neck, mostly in the shadow of the chin.
      if (p.x > 21.8 && p.x < 28.2 && p.y > 28.0 && p.y < 36.0) {
        *colour = kSkin.deep;
        return true;
      }
      return false;
    }
    Rgb c = Shade(kSkin, Lambert(vx * 0.95, vy * 0.95) - 0.05);
    if (c == kSkin.high) c = kSkin.light;
    // The shine on the crown.
    const double shine = std::hypot((p.x - 19.5) / 2.2, (p.y - 11.0) / 1.4);
    if (shine < 1.0) c = kSkin.high;
    // The features are drawn pixel by pixel and only move, by whole
    // pixels, with the tilt: rotated, shapes this small would break up.
    const Vec moved = FromHead(Vec{cx, cy}) - Vec{cx, cy};
    const int fx = static_cast<int>(std::floor(world.x)) - static_cast<int>(std::lround(moved.x));
    const int fy = static_cast<int>(std::floor(world.y)) - static_cast<int>(std::lround(moved.y));
    for (const Feature& f : Features())
      if (f.x == fx && f.y == fy) c = f.colour;
    *colour = c;
    return true;
  }

  bool Sleeve(Vec p, Rgb* colour) const {
    // Each wide sleeve runs from the elbow at the side of the body to its
    // fist, lit along its upper edge.
    struct Arm {
      Vec elbow, wrist;
    };
    const Arm arms[2] = {{{9.0, 55.0}, upper_fist_ - 3.8 * across_}, {{41.0, 56.0}, lower_fist_ + 3.8 * across_}};
    for (const Arm& arm : arms) {
      double along = 0;
      const double dist = DistanceToSegment(p, arm.wrist, arm.elbow, &along);
      const double radius = 3.4 + 3.0 * along;
      if (dist <= radius) {
        const Vec axis = arm.elbow - arm.wrist;
        Vec normal = (1.0 / Length(axis)) * Vec{-axis.y, axis.x};
        if (normal.y > 0) normal = -1.0 * normal;  // towards the upper edge
        const double side = Dot(p - (arm.wrist + along * axis), normal) / radius;
        double light = 0.35 + 0.55 * side;
        // The cuff: a lighter rim at the wrist opening.
        if (along < 0.10) light = 0.7;
        *colour = Shade(kCloth, light);
        return true;
      }
    }
    return false;
  }

  Part Hand(Vec p, Rgb* colour) const {
    // Two fists, one above the other, wrapped round the staff; the lower
    // one is nearer.
    const double sides[2] = {1.0, -1.0};  // which side each fist's knuckles face
    int i = 0;
    for (const Vec fist : {lower_fist_, upper_fist_}) {
      const Vec d = p - fist;
      const double t = Dot(d, dir_) / 3.0;
      const double s = Dot(d, across_) / 4.7;
      const double f = std::pow(std::abs(t), 2.0) + std::pow(std::abs(s), 2.0);
      // The thumb, folded over the top of the upper fist.
      const Vec thumb = upper_fist_ + 2.4 * dir_ - 1.6 * sides[1] * across_;
      const bool on_thumb = i == 1 && Length(p - thumb) < 1.5;
      if (f <= 1.0 || on_thumb) {
        Rgb c = Shade(kSkin, Lambert(s * 0.85, -t * 0.85) + 0.1);
        if (c == kSkin.high) c = kSkin.light;
        // Creases between the fingers on the knuckle side.
        if (!on_thumb && s * sides[i] > 0.2 && s * sides[i] < 0.8 && std::abs(std::abs(t) - 0.3) < 0.14)
          c = kSkin.shade;
        *colour = c;
        return i == 0 ? kFrontHand : kHand;
      }
      ++i;
    }
    return kNone;
  }

  double angle_ = 0;
  double tilt_ = 0;
  Vec dir_{0, -1};
  Vec across_{1, 0};
  Vec upper_fist_{};
  Vec lower_fist_{};
};

}  // namespace

Image MonkPattern(int pattern) {
  const Monk monk(pattern);
  std::array<Part, kW * kH> part{};
  Image img(kW, kH, kLime);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Rgb c = kLime;
      part[static_cast<std::size_t>(y * kW + x)] = monk.Sample({x + 0.5, y + 0.5}, &c);
      img.At(x, y) = c;
    }
  auto part_at = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return kNone;
    return part[static_cast<std::size_t>(y * kW + x)];
  };

  // Shadows cast down and to the right onto the robe by what lies in front.
  Image shaded = img;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (part_at(x, y) != kRobe) continue;
      const Part over = part_at(x - 1, y - 1);
      if (over != kNone && over != kRobe) {
        const Rgb c = img.At(x, y);
        if (c == kCloth.base || c == kCloth.light || c == kCloth.high)
          shaded.At(x, y) = kCloth.shade;
        else if (c == kCloth.shade)
          shaded.At(x, y) = kCloth.deep;
      }
    }

  // Outlines: a closed black line round the whole figure, on the background
  // beside it and along the bottom edge where the bust is cut off, so he
  // stands out on any tile; and a darker line along the edge of each part
  // where it lies over another one.
  Image out = shaded;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Part here = part_at(x, y);
      bool beside_figure = false;
      bool over_back = false;
      for (const auto& [ox, oy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + ox;
        const int ny = y + oy;
        if (nx < 0 || ny < 0 || nx >= kW || ny >= kH) continue;
        const Part there = part_at(nx, ny);
        if (here == kNone && there != kNone) beside_figure = true;
        if (here != kNone && here != kStaff && there != kNone && there < here) over_back = true;
      }
      if (beside_figure || (here != kNone && y == kH - 1))
        out.At(x, y) = kBlack;
      else if (over_back)
        out.At(x, y) = monk.InnerLineOf(here);
    }
  return out;
}

}  // namespace kirruvat::pictures
