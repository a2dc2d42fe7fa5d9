// The theme: colour tokens by role, four text sizes, five spacing steps, corner radii and the text
// scale. Applications draw by role, never by literal colour, so a theme change restyles every surface.
//
//   const kesp_ui::Theme theme = kesp_ui::Theme::light();
//   scene.fill_rect(t, bounds, theme.colors.background);
//   theme.colors.on_accent(3.0);   // white or near-black, whichever reads on the accent
#pragma once

#include <array>

#include "kesp_ui/geometry.h"

namespace kesp_ui {
namespace tokens::colors {

struct Colors {
  Color background;         // window ground, fields, the active tab
  Color surface;            // chrome: toolbar, bottom strip, cards
  Color header_background;  // grid headers and scroll-bar tracks
  Color accent;
  Color text;
  Color text_secondary;
  Color text_muted;
  Color danger;
  Color error;      // cells holding an error value
  Color grid_line;
  Color thumb;      // scroll-bar thumbs

  // `base` tinted towards the accent; a higher `strength` tints more (3.0 gives a light chip).
  Color accent_chip_on(Color base, double strength) const;
  // Text colour for labels on the accent: white when it reaches a contrast ratio of at least
  // `min_contrast` against the accent, else near-black.
  Color on_accent(double min_contrast) const;

  static Colors light();
};

// WCAG contrast ratio of two opaque colours (1 to 21).
double contrast_ratio(Color a, Color b);
// `a` mixed with `b`: t = 0 gives a, t = 1 gives b (alpha mixed too).
Color mix(Color a, Color b, double t);

}  // namespace tokens::colors

struct Theme {
  tokens::colors::Colors colors = tokens::colors::Colors::light();
  // small, body, large, heading
  std::array<float, 4> text_sizes{10.0f, 12.0f, 14.0f, 16.0f};
  // extra small to extra large
  std::array<double, 5> spacing{4.0, 8.0, 12.0, 16.0, 24.0};
  double control_radius = 6.0;
  double card_radius = 10.0;
  double popover_radius = 14.0;
  double text_scale = 1.0;

  static Theme light() { return Theme{}; }
};

}  // namespace kesp_ui
