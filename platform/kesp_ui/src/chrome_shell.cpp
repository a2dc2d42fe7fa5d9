/*
 * Drawing helpers for shell chrome: a black scrim at a given opacity, a soft shadow of stacked
 * rounded rings under a panel, the panel's ground and border colours, and a list row's fill and
 * outline chosen from its selection flags.
 */
#include "kesp_ui/chrome_shell.h"

#include "kesp_ui/surface.h"

namespace kesp_ui::chrome::shell {

void fill_scrim(Scene& scene, const Affine& t, const Rect& rect, double alpha) {
  scene.fill_rect(t, rect, Color::rgb(0, 0, 0).multiply_alpha(alpha));
}

void panel_shadow(Scene& scene, const Affine& t, const Rect& rect, const Theme& theme, double radius,
                  double strength) {
  (void)theme;
  // Widening, fading rings approximate a soft blur and stay cheap to replay.
  constexpr double spread[] = {1.0, 3.0, 6.0, 10.0};
  constexpr double weight[] = {0.06, 0.04, 0.025, 0.012};
  // The widest, faintest ring is drawn first so narrower, denser rings land on top; for i = 3 the
  // rect moves down 5, grows 10 on every side and uses alpha 0.012 times strength.
  for (int i = 3; i >= 0; --i) {
    const Rect r = Rect{rect.x0, rect.y0 + spread[i] / 2, rect.x1, rect.y1 + spread[i] / 2}.inflate(spread[i], spread[i]);
    scene.fill_rounded_rect(t, r, radius + spread[i], Color::rgb(0, 0, 0).multiply_alpha(weight[i] * strength));
  }
}

Color panel_ground(const Theme& theme) { return theme.colors.background; }

Color panel_border(const Theme& theme) { return surface::edge_on(theme.colors.surface); }

SelectionTier selection_tier(const Theme& theme, std::uint32_t flags) {
  const bool current = (flags & selection_current) != 0;
  const bool hovered = (flags & selection_hovered) != 0;
  const Color accent = theme.colors.accent;
  if (current) {
    // A current row gets an accent fill at 0.16 alpha (0.24 when also hovered) and an accent
    // outline at 0.5.
    return {accent.multiply_alpha(hovered ? 0.24 : 0.16), accent.multiply_alpha(0.5)};
  }
  // Hovered but not current gives a faint text tint with no outline; neither flag gives a
  // transparent fill.
  if (hovered) return {theme.colors.text.multiply_alpha(0.07), std::nullopt};
  return {Color::rgba(0, 0, 0, 0), std::nullopt};
}

}  // namespace kesp_ui::chrome::shell
