// Plain geometry and colour values shared by the scene, the layout and the drawing helpers.
//
// Rectangles are (x0, y0, x1, y1) in window pixels with x0 <= x1 and y0 <= y1 for a proper rectangle;
// colours are 8-bit straight (not premultiplied) RGBA. `Affine` maps a point (x, y) to
// (a x + c y + e, b x + d y + f).
//
//   kesp_ui::Rect r{10, 10, 110, 40};
//   kesp_ui::Affine::translate(5, 0).apply({r.x0, r.y0});   // {15, 10}
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kesp_ui {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  static Rect from_origin_size(Point origin, Size size) {
    return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  }
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  Point center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  // Grows (positive) or shrinks (negative) every side.
  Rect inflate(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
  bool is_finite() const {
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine identity() { return {}; }
  static Affine translate(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }

  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // this after other: (this * other)(p) = this(other(p)).
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  bool is_finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(e) && std::isfinite(f);
  }
  friend bool operator==(const Affine&, const Affine&) = default;
};

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  static constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  // The same colour with its alpha multiplied by `factor` (clamped to 0..1).
  Color multiply_alpha(double factor) const {
    const double f = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0.0;
    return {r, g, b, static_cast<std::uint8_t>(std::lround(a * f))};
  }
  Color with_alpha(std::uint8_t alpha) const { return {r, g, b, alpha}; }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace kesp_ui
