/*
 * Draws themed cards: a filled rounded rectangle with a one-pixel edge tinted from the fill
 * colour.
 */
#include "kesp_ui/surface.h"

#include "kesp_ui/theme.h"

namespace kesp_ui::surface {

Color edge_on(Color surface) {
  using tokens::colors::mix;
  // A surface whose channel sum exceeds 384 counts as light and gets a darker edge; other surfaces
  // get a lighter one, keeping the surface's alpha.
  const bool light = (surface.r + surface.g + surface.b) > 3 * 128;
  const Color toward = light ? Color::rgb(0, 0, 0) : Color::rgb(255, 255, 255);
  return mix(surface, toward.with_alpha(surface.a), light ? 0.12 : 0.18);
}

// The half-pixel inset keeps the one-pixel stroke inside the rectangle; the radius shrinks to
// match.
Rect edge_outline(const Rect& rect) { return rect.inflate(-0.5, -0.5); }

void card(Scene& scene, const Affine& t, const Rect& rect, double radius, Color color) {
  scene.fill_rounded_rect(t, rect, radius, color);
  scene.stroke_rounded_rect(t, edge_outline(rect), radius > 0.5 ? radius - 0.5 : 0.0, Stroke{1.0, 4.0, {}},
                            edge_on(color));
}

}  // namespace kesp_ui::surface
