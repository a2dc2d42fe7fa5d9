/*
 * Colour arithmetic for the theme: the contrast between two colours from their relative luminance,
 * linear mixing, accent tints, and the light palette's fixed values.
 */
#include "kesp_ui/theme.h"

#include <algorithm>
#include <cmath>

namespace kesp_ui::tokens::colors {
namespace {

double channel_luminance(std::uint8_t c) {
  const double v = c / 255.0;
  // Each 0–255 channel is linearised before weighting; the luminance runs from 0 for black to 1
  // for white.
  return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(Color c) {
  return 0.2126 * channel_luminance(c.r) + 0.7152 * channel_luminance(c.g) + 0.0722 * channel_luminance(c.b);
}

std::uint8_t mix_channel(std::uint8_t a, std::uint8_t b, double t) {
  return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

}  // namespace

double contrast_ratio(Color a, Color b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // Runs from 1 for equal colours to 21 for black against white: (1 + 0.05) / (0 + 0.05).
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color mix(Color a, Color b, double t) {
  // A t outside 0 to 1 is clamped, and NaN or infinity counts as 0, which returns a.
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
  return {mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t),
          mix_channel(a.a, b.a, t)};
}

// Example: strength 3 on white with accent (37, 99, 235) mixes 15 percent and gives (222, 232,
// 252), with the base's alpha kept.
Color Colors::accent_chip_on(Color base, double strength) const {
  // 5% of accent per unit of strength, never more than half.
  return mix(base, accent.with_alpha(base.a), std::clamp(strength * 0.05, 0.0, 0.5));
}

Color Colors::on_accent(double min_contrast) const {
  const Color white = Color::rgb(255, 255, 255);
  // White when it contrasts enough with the accent, else a near-black.
  return contrast_ratio(white, accent) >= min_contrast ? white : Color::rgb(20, 22, 26);
}

Colors Colors::light() {
  Colors c;
  c.background = Color::rgb(255, 255, 255);
  c.surface = Color::rgb(245, 246, 248);
  c.header_background = Color::rgb(240, 241, 244);
  c.accent = Color::rgb(37, 99, 235);
  c.text = Color::rgb(28, 30, 35);
  c.text_secondary = Color::rgb(88, 94, 106);
  c.text_muted = Color::rgb(128, 134, 146);
  c.danger = Color::rgb(200, 40, 40);
  c.error = Color::rgb(196, 43, 28);
  c.grid_line = Color::rgb(210, 213, 220);
  c.thumb = Color::rgb(176, 181, 192);
  return c;
}

}  // namespace kesp_ui::tokens::colors
