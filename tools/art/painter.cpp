// The painter: draws the image blocks and the big font sheet procedurally and writes them
// as indexed PNGs in the start-up palette. People run it by hand; the PNGs it writes are
// the art's source from then on and may be retouched in any palette-keeping editor.
//   talux_art_painter ART_DIR
// One light source, from the upper left, for every picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "art_rules.h"
#include "pngio.h"
#include "startup_palette.h"

namespace {

using namespace assettools;

using Ramp = std::vector<uint8_t>;  // palette entries, darkest first

struct Canvas {
  int w, h;
  std::vector<uint8_t> px;
  Canvas(int width, int height, uint8_t key) : w(width), h(height), px(size_t(w * h), key) {}
  uint8_t& at(int x, int y) { return px[size_t(y * w + x)]; }
  uint8_t get(int x, int y) const { return px[size_t(y * w + x)]; }
  bool in(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

struct V2 {
  double x, y;
};
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
double Len(V2 a) { return std::sqrt(Dot(a, a)); }

constexpr double kPi = 3.14159265358979323846;

// Light from the upper left and a little in front: screen x right, y down, z out.
struct V3 {
  double x, y, z;
};
const V3 kLight = [] {
  const double n = std::sqrt(0.55 * 0.55 + 0.65 * 0.65 + 0.52 * 0.52);
  return V3{-0.55 / n, -0.65 / n, 0.52 / n};
}();
double Lambert(V3 n) {
  const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return std::max(0.0, (n.x * kLight.x + n.y * kLight.y + n.z * kLight.z) / l);
}
double Specular(V3 n, double power) {
  // Half vector of the light and the viewer (0, 0, 1).
  V3 h{kLight.x, kLight.y, kLight.z + 1};
  const double hl = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
  const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const double c = std::max(0.0, (n.x * h.x + n.y * h.y + n.z * h.z) / (hl * l));
  return std::pow(c, power);
}

// A 4x4 ordered dither threshold in 0..1.
double Bayer(int x, int y) {
  static constexpr int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (m[y & 3][x & 3] + 0.5) / 16.0;
}

// v in 0..1 to a ramp entry; dither spreads the step between neighbours.
uint8_t Shade(const Ramp& ramp, double v, int x, int y, double dither = 1.0) {
  v = std::clamp(v, 0.0, 1.0) * double(ramp.size() - 1);
  const double base = std::floor(v), frac = v - base;
  const double threshold = 0.5 + (Bayer(x, y) - 0.5) * dither;
  size_t i = size_t(base) + (frac > threshold ? 1 : 0);
  return ramp[std::min(i, ramp.size() - 1)];
}

// Deterministic pseudo-random numbers for the straw.
struct Rng {
  uint32_t s;
  double next() {
    s = s * 1664525u + 1013904223u;
    return double(s >> 8) / double(1u << 24);
  }
  double range(double a, double b) { return a + (b - a) * next(); }
};

// ---------------------------------------------------------------------------------------
// Letters as pen strokes: segments and elliptical arcs in a unit box (x right, y down).

struct Stroke {
  std::vector<V2> points;  // a polyline
};
using Glyph = std::vector<Stroke>;

Stroke L(double x0, double y0, double x1, double y1) { return {{{x0, y0}, {x1, y1}}}; }
// Angles in degrees, 0 right, 90 down; from a0 to a1 in either direction.
Stroke A(double cx, double cy, double rx, double ry, double a0, double a1) {
  Stroke s;
  const int n = 40;
  for (int i = 0; i <= n; ++i) {
    const double a = (a0 + (a1 - a0) * i / n) * kPi / 180;
    s.points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return s;
}

Glyph LetterStrokes(char c) {
  switch (c) {
    case 'A': return {L(0, 1, .36, 0), L(.36, 0, .64, 0), L(.64, 0, 1, 1), L(.17, .64, .83, .64)};
    case 'B':
      return {L(0, 0, 0, 1),
              L(0, 0, .6, 0),
              A(.6, .25, .36, .25, -90, 90),
              L(0, .5, .62, .5),
              A(.62, .75, .38, .25, -90, 90),
              L(0, 1, .62, 1)};
    case 'C': return {A(.52, .5, .48, .5, -38, -322)};
    case 'D':
      return {L(0, 0, 0, 1), L(0, 0, .42, 0), L(0, 1, .42, 1), A(.42, .5, .58, .5, -90, 90)};
    case 'E': return {L(0, 0, 0, 1), L(0, 0, 1, 0), L(0, .5, .8, .5), L(0, 1, 1, 1)};
    case 'F': return {L(0, 0, 0, 1), L(0, 0, 1, 0), L(0, .5, .8, .5)};
    case 'G': return {A(.52, .5, .48, .5, -38, -360), L(1, .5, .56, .5), L(1, .5, 1, .8)};
    case 'H': return {L(0, 0, 0, 1), L(1, 0, 1, 1), L(0, .5, 1, .5)};
    case 'I': return {L(.5, 0, .5, 1), L(.2, 0, .8, 0), L(.2, 1, .8, 1)};
    case 'J': return {L(.9, 0, .9, .66), A(.5, .66, .4, .34, 0, 180), L(.45, 0, .9, 0)};
    case 'K': return {L(0, 0, 0, 1), L(0, .6, .95, 0), L(.36, .38, 1, 1)};
    case 'L': return {L(0, 0, 0, 1), L(0, 1, 1, 1)};
    case 'M': return {L(0, 1, 0, 0), L(0, 0, .5, .62), L(.5, .62, 1, 0), L(1, 0, 1, 1)};
    case 'N': return {L(0, 1, 0, 0), L(0, 0, 1, 1), L(1, 1, 1, 0)};
    case 'O': return {A(.5, .5, .5, .5, 0, 360)};
    case 'P':
      return {L(0, 0, 0, 1), L(0, 0, .6, 0), A(.6, .27, .4, .27, -90, 90), L(0, .54, .6, .54)};
    case 'Q': return {A(.5, .5, .5, .5, 0, 360), L(.62, .68, 1, 1.02)};
    case 'R':
      return {L(0, 0, 0, 1), L(0, 0, .6, 0), A(.6, .27, .4, .27, -90, 90), L(0, .54, .6, .54),
              L(.5, .54, 1, 1)};
    case 'S': return {A(.5, .26, .47, .26, -25, -270), A(.5, .74, .5, .26, -90, 155)};
    case 'T': return {L(0, 0, 1, 0), L(.5, 0, .5, 1)};
    case 'U': return {L(0, 0, 0, .6), A(.5, .6, .5, .4, 180, 0), L(1, .6, 1, 0)};
    case 'V': return {L(0, 0, .5, 1), L(.5, 1, 1, 0)};
    case 'W': return {L(0, 0, .22, 1), L(.22, 1, .5, .38), L(.5, .38, .78, 1), L(.78, 1, 1, 0)};
    case 'X': return {L(0, 0, 1, 1), L(1, 0, 0, 1)};
    case 'Y': return {L(0, 0, .5, .52), L(1, 0, .5, .52), L(.5, .52, .5, 1)};
    case 'Z': return {L(0, 0, 1, 0), L(1, 0, 0, 1), L(0, 1, 1, 1)};
  }
  return {};
}

double SegmentDistance(V2 p, V2 a, V2 b) {
  const V2 ab = b - a, ap = p - a;
  const double t = std::clamp(Dot(ap, ab) / std::max(1e-9, Dot(ab, ab)), 0.0, 1.0);
  return Len({ap.x - ab.x * t, ap.y - ab.y * t});
}

// Distance from p to the strokes of g placed in the box (x0, y0)-(x1, y1).
double GlyphDistance(const Glyph& g, V2 p, double x0, double y0, double x1, double y1) {
  double d = 1e9;
  for (const Stroke& s : g)
    for (size_t i = 0; i + 1 < s.points.size(); ++i) {
      const V2 a{x0 + s.points[i].x * (x1 - x0), y0 + s.points[i].y * (y1 - y0)};
      const V2 b{x0 + s.points[i + 1].x * (x1 - x0), y0 + s.points[i + 1].y * (y1 - y0)};
      d = std::min(d, SegmentDistance(p, a, b));
    }
  return d;
}

// ---------------------------------------------------------------------------------------
// The big font: bevelled capitals, a band per step from the lit edge to the shaded one.

Canvas PaintBigFont() {
  Canvas sheet(kBigFontWidth, kBigFontHeight, 15);
  const double pen = 2.05;
  for (int letter = 0; letter < 26; ++letter) {
    const char c = char('A' + letter);
    const Glyph g = LetterStrokes(c);
    const bool narrow = c == 'I';
    const double x0 = narrow ? 4.5 : 0.5 + pen, x1 = narrow ? 11.5 : 15.5 - pen;
    const double y0 = 0.5 + pen, y1 = 18.5 - pen;
    bool mask[19][16] = {};
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 16; ++x)
        mask[y][x] = GlyphDistance(g, {x + 0.5, y + 0.5}, x0, y0, x1, y1) <= pen;
    auto set = [&](int x, int y) { return x >= 0 && y >= 0 && x < 16 && y < 19 && mask[y][x]; };
    auto run = [&](int x, int y, int dx, int dy) {
      int n = 0;
      while (set(x + dx * (n + 1), y + dy * (n + 1))) ++n;
      return n;
    };
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 16; ++x) {
        if (!mask[y][x]) continue;
        const bool up = !set(x, y - 1), left = !set(x - 1, y), down = !set(x, y + 1),
                   right = !set(x + 1, y);
        uint8_t colour;
        if ((up || left) && (down || right)) {
          // Where a lit edge meets a shaded one the bevel turns: half-tones.
          if (up && right && !left && !down)
            colour = 25;
          else if (left && down && !up && !right)
            colour = 245;
          else
            colour = (up || left) && !(down && right) ? 246 : 6;
        } else if (up || left) {
          colour = 246;
        } else if (down || right) {
          colour = 6;
        } else {
          const int a = std::min(run(x, y, 0, -1), run(x, y, -1, 0));
          const int b = std::min(run(x, y, 0, 1), run(x, y, 1, 0));
          colour = a == 0 && b > 0 ? 23 : b == 0 && a > 0 ? 18 : 20;
        }
        sheet.at(17 * letter + x, y) = colour;
      }
  }
  return sheet;
}

// ---------------------------------------------------------------------------------------
// The banner: the group's name in chrome capitals with a dark extrusion, colours 1..12.

Canvas PaintBanner() {
  Canvas c(251, 33, 15);
  const std::string text = "DEMO TEAM";
  const double pen = 3.1, height = 25.5, top = 1.5 + pen;
  auto widthOf = [](char ch) {
    switch (ch) {
      case 'M': return 21.0;
      case 'O':
      case 'A': return 18.5;
      case 'D': return 17.5;
      case 'T': return 18.0;
      case 'E': return 14.5;
      default: return 9.0;  // the space between the words
    }
  };
  double total = -5.0;
  for (char ch : text) total += widthOf(ch) + 2 * pen + 5.0;
  const double depth = 3;
  double x = (251 - depth - total) / 2 + pen;
  struct Placed {
    Glyph g;
    double x0, x1;
  };
  std::vector<Placed> placed;
  for (char ch : text) {
    if (ch != ' ') placed.push_back({LetterStrokes(ch), x, x + widthOf(ch)});
    x += widthOf(ch) + 2 * pen + 5.0;
  }
  auto dist = [&](double px, double py) {
    double d = 1e9;
    for (const Placed& p : placed)
      d = std::min(d, GlyphDistance(p.g, {px, py}, p.x0, top, p.x1, top + height));
    return d - pen;
  };
  for (int yy = 0; yy < c.h; ++yy)
    for (int xx = 0; xx < c.w; ++xx) {
      const double px = xx + 0.5, py = yy + 0.5;
      const double d = dist(px, py);
      if (d <= 0) {
        // Chrome: bright sky above a dark horizon, lit ground below it.
        const double t = (py - (top - pen)) / (height + 2 * pen);
        double v = t < 0.52 ? 1.0 - 0.75 * (t / 0.52) : 0.12 + 0.62 * ((t - 0.52) / 0.48);
        // Bevel: the rim facing the light is brighter, the far one darker.
        const double e = 0.5;
        const double gx = dist(px + e, py) - dist(px - e, py);
        const double gy = dist(px, py + e) - dist(px, py - e);
        const double g = std::hypot(gx, gy);
        if (-d < 1.3 && g > 1e-6) {
          const double facing = -(gx * -0.7 + gy * -0.7) / g;  // outward normal vs light
          v += facing < 0 ? 0.38 * -facing : -0.42 * facing;
        }
        c.at(xx, yy) = Shade({3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, v, xx, yy, 0.0);
        continue;
      }
      // Extrusion down and right, darker with depth; then a thin dark rim round all.
      int k = 0;
      for (int s = 1; s <= int(depth) && !k; ++s)
        if (dist(px - s, py - s) <= 0) k = s;
      if (k)
        c.at(xx, yy) = k == 1 ? 3 : 2;
      else if (d < 1.0)
        c.at(xx, yy) = 1;
    }
  return c;
}

// ---------------------------------------------------------------------------------------
// Eggs.

const Ramp kEggRamp = {252, 244, 245, 16, 17, 18, 19, 20, 21, 22,
                       23,  24,  25,  26, 27, 28, 29, 30, 31};

// Inside test and normal of an egg: blunt end down. Returns false outside.
bool EggAt(double x, double y, double cx, double cy, double rx, double ry, V3& n) {
  const double dy = (y - cy) / ry;
  const double r = rx * (1.0 + 0.16 * dy);
  const double dx = (x - cx) / r;
  const double q = dx * dx + dy * dy;
  if (q > 1) return false;
  n = {dx, dy, std::sqrt(std::max(0.0, 1 - q))};
  return true;
}

// Painted pixels that touch the key on a side become the outline colour.
void Outline(Canvas& c, uint8_t key, const std::function<uint8_t(int, int)>& colourAt) {
  Canvas copy = c;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      if (copy.get(x, y) == key) continue;
      bool edge = false;
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        edge = edge || !copy.in(x + dx, y + dy) || copy.get(x + dx, y + dy) == key;
      if (edge) c.at(x, y) = colourAt(x, y);
    }
}

Canvas PaintEgg() {
  Canvas c(16, 19, 103);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      V3 n;
      if (!EggAt(x + 0.5, y + 0.5, 8.0, 9.6, 6.3, 9.2, n)) continue;
      const double v = 0.12 + 0.78 * Lambert(n) + 0.5 * Specular(n, 30);
      c.at(x, y) = Shade(kEggRamp, v, x, y, 0.9);
    }
  Outline(c, 103, [](int, int y) { return uint8_t(y < 9 ? 244 : 252); });
  return c;
}

Canvas PaintBrokenEgg() {
  Canvas c(29, 26, 103);
  const Ramp white = {252, 244, 245, 20, 23, 26, 28, 30, 31};
  const Ramp yolk = {248, 96, 97, 71, 72, 40, 33};
  // The spilt white: a flat blob with a wavy edge, lit a little on its upper side.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double a = std::atan2((py - 19.0) / 5.5, (px - 14.5) / 13.5);
      const double edge = 1.0 + 0.09 * std::sin(5 * a + 0.7) + 0.06 * std::sin(9 * a);
      const double q = std::hypot((px - 14.5) / 13.5, (py - 19.0) / 5.5) / edge;
      if (q <= 1) c.at(x, y) = Shade(white, 0.4 + 0.3 * (1 - q) - 0.2 * (py - 19) / 5.5, x, y);
    }
  // Two shell halves with jagged rims: a cup on the left, a tipped cap on the right.
  // In each shell's own frame the opening faces up (w < rim); near the rim the inside
  // of the shell shows, in shadow.
  auto shell = [&](double cx, double cy, double rx, double ry, double tilt, double phase) {
    const double ct = std::cos(tilt), st = std::sin(tilt);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const double px = x + 0.5 - cx, py = y + 0.5 - cy;
        const double u = (px * ct + py * st) / rx, w = (-px * st + py * ct) / ry;
        const double q = u * u + w * w;
        const double zig = std::fabs(std::fmod(u * 2.2 + phase + 10.0, 1.0) - 0.5) * 2;  // 0..1
        const double rim = -0.3 + 0.4 * zig;
        if (q > 1 || w < rim - 0.55) continue;
        const V3 n{u * ct - w * st, u * st + w * ct, std::sqrt(std::max(0.0, 1 - q))};
        uint8_t colour;
        if (w < rim)  // the inside of the far wall, seen over the broken rim
          colour = Shade({252, 244, 245, 253}, 0.2 + 0.9 * (rim - w), x, y, 0.5);
        else if (w - rim < 0.16 || q > 0.8)  // the rim's edge and the outline
          colour = w - rim < 0.16 ? 245 : 244;
        else
          colour = Shade(white, 0.4 + 0.75 * Lambert(n), x, y, 0.6);
        c.at(x, y) = colour;
      }
  };
  shell(6.5, 11.5, 5.6, 8.0, -0.3, 0.3);
  shell(22.0, 10.5, 6.0, 8.2, 0.55, 0.65);
  // The yolk, a glossy dome on the white.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double dx = (x + 0.5 - 14.0) / 5.2, dy = (y + 0.5 - 18.2) / 4.0;
      const double q = dx * dx + dy * dy;
      if (q > 1) continue;
      V3 n{dx, dy, std::sqrt(1 - q)};
      c.at(x, y) = Shade(yolk, 0.1 + 0.7 * Lambert(n) + 0.6 * Specular(n, 24), x, y, 0.7);
    }
  Outline(c, 103, [&](int x, int y) {
    const uint8_t p = c.get(x, y);
    return std::find(yolk.begin(), yolk.end(), p) != yolk.end() ? uint8_t(248) : uint8_t(252);
  });
  return c;
}

// ---------------------------------------------------------------------------------------
// The nest: a bowl of straw seen a little from above, its rim a thick twist of straw.
// The front (the rim's near half and the wall below it) is cut out as its own block.

constexpr double kNestCx = 38.5, kRimCy = 17.0, kRimRx = 33.5, kRimRy = 8.5, kRimTube = 4.6;
constexpr double kBowlRx = 37.8, kBowlRy = 23.5;
constexpr int kFrontX = 18, kFrontY = 19;  // the front block's place within the nest

const Ramp kStraw = {176, 166, 148, 149, 189, 126, 202, 219, 97, 71, 52, 39};
const Ramp kStrawDark = {251, 176, 166, 182, 148};

enum class NestPart { None, Hollow, BackRim, FrontRim, Wall };

double RimDistance(double x, double y, double& along) {
  // Nearest point on the rim ellipse by sampling; along is its angle (0 right, 90 front).
  double best = 1e9;
  for (int i = 0; i < 360; ++i) {
    const double a = i * kPi / 180;
    const double d =
        std::hypot(x - (kNestCx + kRimRx * std::cos(a)), y - (kRimCy + kRimRy * std::sin(a)));
    if (d < best) best = d, along = a;
  }
  return best;
}

NestPart PartAt(double x, double y, double& along, double& tube) {
  tube = RimDistance(x, y, along);
  if (tube <= kRimTube) return std::sin(along) >= 0 ? NestPart::FrontRim : NestPart::BackRim;
  const double dx = (x - kNestCx) / kRimRx, dy = (y - kRimCy) / kRimRy;
  if (dx * dx + dy * dy < 1) return NestPart::Hollow;
  const double bx = (x - kNestCx) / kBowlRx, by = (y - kRimCy) / kBowlRy;
  if (y > kRimCy && bx * bx + by * by <= 1) return NestPart::Wall;
  return NestPart::None;
}

Canvas PaintNest() {
  Canvas c(77, 41, 103);
  Rng rng{1234567u};
  // Straw strands: short arcs lying along the bowl, each a little lighter or darker.
  std::vector<double> strand(size_t(c.w * c.h), -1);
  for (int i = 0; i < 900; ++i) {
    const double a0 = rng.range(-0.2, kPi + 0.2), len = rng.range(0.15, 0.45);
    const double level = rng.range(0.0, 1.0);  // 0 at the rim, 1 at the bottom
    const double tone = rng.range(-0.22, 0.22);
    const double tilt = rng.range(-0.35, 0.35);
    for (double a = a0; a < a0 + len; a += 0.01) {
      const double ry = kRimRy + (kBowlRy - kRimRy) * level;
      const double rx = kRimRx + (kBowlRx - kRimRx) * (1 - level * level) * 0.9 - level * 10;
      const double x = kNestCx + rx * std::cos(a);
      const double y = kRimCy + ry * std::sin(a) + tilt * (a - a0) * 12;
      const int xi = int(x), yi = int(y);
      if (xi >= 0 && yi >= 0 && xi < c.w && yi < c.h) strand[size_t(yi * c.w + xi)] = tone;
    }
  }
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double along = 0, tube = 0;
      const NestPart part = PartAt(px, py, along, tube);
      if (part == NestPart::None) continue;
      const double s = strand[size_t(y * c.w + x)];
      if (part == NestPart::Hollow) {
        // The hollow falls into shadow towards its back wall.
        const double depth = (py - (kRimCy - kRimRy)) / (2 * kRimRy);
        double v = 0.15 + 0.55 * depth + (s > -1 ? 0.25 + s : 0);
        c.at(x, y) = Shade(kStrawDark, v, x, y);
        continue;
      }
      V3 n;
      if (part == NestPart::Wall) {
        const double bx = (px - kNestCx) / kBowlRx, by = (py - kRimCy) / kBowlRy;
        n = {bx, by * 0.8, std::sqrt(std::max(0.05, 1 - bx * bx - by * by))};
      } else {
        // The rim: a tube round the ellipse.
        const double cx = kNestCx + kRimRx * std::cos(along),
                     cy = kRimCy + kRimRy * std::sin(along);
        const double ox = (px - cx) / kRimTube, oy = (py - cy) / kRimTube;
        n = {ox, oy, std::sqrt(std::max(0.0, 1 - ox * ox - oy * oy))};
        if (part == NestPart::BackRim) n.z *= 0.8;
      }
      double v = 0.08 + 0.85 * Lambert(n);
      if (s > -1)
        v += 0.18 + s;  // a strand catches light
      else
        v -= 0.22;  // gaps between strands
      if (part == NestPart::Wall) v -= 0.18 * (py - kRimCy) / kBowlRy;
      c.at(x, y) = Shade(kStraw, v, x, y, 0.5);
    }
  // Loose straws poking out of the rim.
  for (int i = 0; i < 26; ++i) {
    const double a = rng.range(0, 2 * kPi);
    double x = kNestCx + (kRimRx + kRimTube - 1) * std::cos(a);
    double y = kRimCy + (kRimRy + kRimTube - 1) * std::sin(a);
    const double dx = std::cos(a) * rng.range(0.6, 1.0), dy = std::sin(a) * 0.5 - 0.4;
    const int n = int(rng.range(3, 6));
    for (int k = 0; k < n; ++k, x += dx, y += dy) {
      const int xi = int(x), yi = int(y);
      if (c.in(xi, yi) && c.get(xi, yi) == 103) c.at(xi, yi) = k == 0 ? 202 : k < 3 ? 97 : 219;
    }
  }
  Outline(c, 103, [](int, int) { return uint8_t(176); });
  return c;
}

// The front: the nest's own pixels where the near rim and the wall are, key elsewhere.
Canvas CutNestFront(const Canvas& nest) {
  Canvas c(45, 21, 15);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const int nx = x + kFrontX, ny = y + kFrontY;
      double along = 0, tube = 0;
      const NestPart part = PartAt(nx + 0.5, ny + 0.5, along, tube);
      const uint8_t p = nest.get(nx, ny);
      if ((part == NestPart::FrontRim || part == NestPart::Wall) && p != 103) c.at(x, y) = p;
    }
  return c;
}

// ---------------------------------------------------------------------------------------
// The hen: a plump brown hen facing right, red comb and wattle, yellow beak and legs.

const Ramp kFeather = {176, 165, 166, 148, 124, 201, 125, 219, 39};
const Ramp kWing = {176, 165, 147, 148, 188, 124, 201, 219};
const Ramp kTail = {251, 176, 165, 147, 148, 188};
const Ramp kComb = {176, 147, 123, 93, 255, 50};
const Ramp kBeak = {148, 126, 96, 97, 71};

struct Ellipse {
  double cx, cy, rx, ry, angle;
  // Normalised coordinates of p in the ellipse's frame; q <= 1 inside.
  double q(double x, double y, double& u, double& w) const {
    const double dx = x - cx, dy = y - cy, c = std::cos(angle), s = std::sin(angle);
    u = (dx * c + dy * s) / rx;
    w = (-dx * s + dy * c) / ry;
    return u * u + w * w;
  }
  V3 normal(double u, double w) const {
    const double c = std::cos(angle), s = std::sin(angle);
    const double z = std::sqrt(std::max(0.0, 1 - u * u - w * w));
    return {u * c - w * s, u * s + w * c, z};
  }
};

// Shaded fill; with an edge colour, the ellipse's own rim (for feathers that overlap).
void FillEllipse(Canvas& c, const Ellipse& e, const Ramp& ramp, double ambient, double gain,
                 double dither = 0.8, int edge = -1) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      double u, w;
      const double q = e.q(x + 0.5, y + 0.5, u, w);
      if (q > 1) continue;
      const double rim = std::min(e.rx, e.ry) * (1 - std::sqrt(q));
      c.at(x, y) = edge >= 0 && rim < 0.75
                       ? uint8_t(edge)
                       : Shade(ramp, ambient + gain * Lambert(e.normal(u, w)), x, y, dither);
    }
}

void Line(Canvas& c, double x0, double y0, double x1, double y1, uint8_t colour) {
  const int n = int(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
  for (int i = 0; i <= n; ++i) {
    const int x = int(std::floor(x0 + (x1 - x0) * i / n)),
              y = int(std::floor(y0 + (y1 - y0) * i / n));
    if (c.in(x, y)) c.at(x, y) = colour;
  }
}

// A fan of feathers from one root, each a thin ellipse with a dark rim and a shaft.
void Fan(Canvas& c, double sx, double sy, double from, double to, double length, double width,
         int feathers, const Ramp& ramp, double ambient) {
  for (int i = 0; i < feathers; ++i) {
    const double t = feathers == 1 ? 0 : double(i) / (feathers - 1);
    const double a = from + (to - from) * t;
    const double len = length * (0.8 + 0.2 * std::sin(kPi * t));
    const Ellipse f{sx + std::cos(a) * len * 0.5, sy + std::sin(a) * len * 0.5, len * 0.5, width,
                    a};
    FillEllipse(c, f, ramp, ambient + 0.1 * t, 0.8, 0.6, 176);
    Line(c, sx + std::cos(a) * 3, sy + std::sin(a) * 3, sx + std::cos(a) * (len - 2),
         sy + std::sin(a) * (len - 2), ramp[1]);
  }
}

Canvas PaintHen(bool spread) {
  Canvas c(60, 53, 15);
  // Tail: stiff dark feathers raised at the back.
  Fan(c, 15, 28, -2.45, -1.55, 19, 2.6, 5, kTail, 0.25);
  if (spread)  // the far wing, raised behind the body
    Fan(c, 34, 25, -1.45, -0.85, 20, 3.0, 4, kTail, 0.2);
  // Body, breast and neck.
  FillEllipse(c, {31.0, 34.0, 19.5, 13.5, 0.0}, kFeather, 0.05, 0.95);
  FillEllipse(c, {40.0, 28.0, 10.0, 11.0, -0.5}, kFeather, 0.08, 0.95);
  FillEllipse(c, {44.5, 16.5, 6.5, 10.0, 0.25}, kFeather, 0.1, 0.95);
  // Head.
  FillEllipse(c, {46.0, 11.5, 7.2, 6.6, 0.0}, kFeather, 0.15, 0.9);
  // Comb: three rounded points on the crown.
  for (int i = 0; i < 3; ++i)
    FillEllipse(c, {41.5 + i * 3.6, 4.5 - (i == 1 ? 1.0 : 0.0), 2.2, 3.2, 0.0}, kComb, 0.15, 0.9);
  // Wattle below the beak.
  FillEllipse(c, {52.0, 20.0, 2.2, 3.4, 0.15}, kComb, 0.1, 0.9);
  // Beak, its upper half lit.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      if (px < 51.5 || px > 58.5) continue;
      const double half = 3.2 * (58.5 - px) / 7.0;
      if (std::fabs(py - 13.2) <= half) c.at(x, y) = Shade(kBeak, py < 13.2 ? 0.85 : 0.35, x, y);
    }
  // Eye with its glint.
  for (auto [x, y] : {std::pair{47, 10}, {48, 10}, {47, 11}, {48, 11}, {49, 11}, {48, 12}})
    c.at(x, y) = 251;
  c.at(47, 10) = 31;
  // Breast feathers: darker crescents in rows.
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 4; ++k) {
      const double fx = 38 + k * 3.2 - row * 1.2 + (row % 2) * 1.6, fy = 26 + row * 3.4;
      for (double a = 0.2; a < kPi - 0.2; a += 0.3) {
        const int x = int(fx + 1.4 * std::cos(a)), y = int(fy + 1.2 * std::sin(a));
        if (c.in(x, y) && c.get(x, y) != 15) c.at(x, y) = 165;
      }
    }
  if (spread) {
    // The near wing raised: long flight feathers, then the coverts over their roots.
    Fan(c, 30, 28, -2.3, -1.15, 27, 3.1, 7, kWing, 0.4);
    FillEllipse(c, {29.5, 25.0, 6.5, 4.5, -1.1}, kFeather, 0.3, 0.75, 0.6, 176);
  } else {
    // The folded wing: flight feathers pointing back, coverts over them.
    Fan(c, 34, 30, 3.0, 2.75, 22, 3.4, 3, kWing, 0.15);
    FillEllipse(c, {29.0, 30.5, 10.0, 6.0, -0.12}, kWing, 0.3, 0.75, 0.6, 176);
  }
  Outline(c, 15, [&](int x, int y) {
    const uint8_t p = c.get(x, y);
    return std::find(kComb.begin(), kComb.end(), p) != kComb.end() ? uint8_t(176) : uint8_t(251);
  });
  // Legs and feet under the body, seen only when she rises out of the nest.
  for (int lx : {24, 33}) {
    for (int y = 47; y <= 50; ++y) {
      if (c.get(lx, y) == 15) c.at(lx, y) = 126;
      if (c.get(lx + 1, y) == 15) c.at(lx + 1, y) = 96;
    }
    for (int x = lx - 3; x <= lx + 4; ++x) c.at(x, 51) = x < lx ? 148 : 126;
    c.at(lx - 4, 52) = 148;
    c.at(lx + 5, 52) = 148;
  }
  return c;
}

bool Save(const std::string& dir, const char* file, const Canvas& c, const Rgb& palette) {
  IndexedImage image;
  image.width = c.w;
  image.height = c.h;
  image.pixels = c.px;
  image.palette = palette;
  image.paletteSize = 256;
  const std::string path = dir + "/" + file;
  if (WriteIndexedPng(path, image)) return true;
  std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ART_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Rgb palette = BuildStartupPalette();
  const Canvas nest = PaintNest();
  const Canvas pictures[] = {
      PaintBanner(),   nest,          CutNestFront(nest), PaintEgg(), PaintBrokenEgg(),
      PaintHen(false), PaintHen(true)};
  bool ok = true;
  for (size_t i = 0; i < kBlocks.size(); ++i)
    ok = Save(dir, kBlocks[i].file, pictures[i], palette) && ok;
  ok = Save(dir, kBigFontFile, PaintBigFont(), palette) && ok;
  return ok ? 0 : 1;
}
