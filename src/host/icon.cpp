#include "host/icon.h"

#include <algorithm>
#include <cmath>

namespace brimla::host {

namespace {

struct Rgb {
  double r, g, b;
};

// Signed area test: which side of edge a->b the point lies on.
double side(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

bool in_triangle(const double (&t)[6], double x, double y) {
  const double d1 = side(t[0], t[1], t[2], t[3], x, y);
  const double d2 = side(t[2], t[3], t[4], t[5], x, y);
  const double d3 = side(t[4], t[5], t[0], t[1], x, y);
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

bool in_rounded_square(double x, double y) {
  constexpr double lo = 0.5, hi = 31.5, radius = 7;
  const double cx = std::clamp(x, lo + radius, hi - radius), cy = std::clamp(y, lo + radius, hi - radius);
  return x >= lo && x <= hi && y >= lo && y <= hi && std::hypot(x - cx, y - cy) <= radius;
}

// The crystal: a cut gem seen from the front, crown facets above the girdle,
// pavilion facets below, each facet with its own shade of gold.
struct Facet {
  double tri[6];
  Rgb colour;
};
constexpr Facet kFacets[] = {
    {{10, 9, 16, 6, 16, 13}, {255, 226, 122}},   // crown left
    {{16, 6, 22, 9, 16, 13}, {255, 240, 170}},   // crown right (lit)
    {{6, 13, 10, 9, 16, 13}, {240, 192, 64}},    // crown outer left
    {{22, 9, 26, 13, 16, 13}, {250, 208, 90}},   // crown outer right
    {{6, 13, 16, 13, 16, 27}, {214, 158, 30}},   // pavilion left
    {{16, 13, 26, 13, 16, 27}, {186, 130, 20}},  // pavilion right (shade)
};

}  // namespace

const IconPixels& default_window_icon() {
  static const IconPixels pixels = [] {
    IconPixels out{};
    constexpr int kSamples = 4;
    const Rgb background{46, 48, 54};
    for (int py = 0; py < kIconSize; ++py) {
      for (int px = 0; px < kIconSize; ++px) {
        double r = 0, g = 0, b = 0, covered = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
            if (!in_rounded_square(x, y)) continue;
            Rgb c = background;
            for (const Facet& f : kFacets)
              if (in_triangle(f.tri, x, y)) c = f.colour;
            r += c.r;
            g += c.g;
            b += c.b;
            covered += 1;
          }
        }
        std::uint8_t* p = &out[static_cast<std::size_t>((py * kIconSize + px) * 4)];
        if (covered > 0) {
          p[0] = static_cast<std::uint8_t>(std::lround(r / covered));
          p[1] = static_cast<std::uint8_t>(std::lround(g / covered));
          p[2] = static_cast<std::uint8_t>(std::lround(b / covered));
        }
        p[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
      }
    }
    return out;
  }();
  return pixels;
}

}  // namespace brimla::host
