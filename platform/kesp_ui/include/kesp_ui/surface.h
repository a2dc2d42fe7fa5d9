// Surface helpers: the card (a filled rounded rectangle with a hairline edge) and the edge colours and
// outlines that go with any surface colour.
//
//   kesp_ui::surface::card(scene, t, rect, theme.control_radius, theme.colors.surface);
//   scene.fill_rect(t, hairline, kesp_ui::surface::edge_on(theme.colors.surface));
#pragma once

#include "kesp_ui/geometry.h"
#include "kesp_ui/scene.h"

namespace kesp_ui::surface {

// A hairline colour that shows on `surface`: darker on light surfaces, lighter on dark ones.
Color edge_on(Color surface);
// The rectangle along which a 1-pixel stroke stays inside `rect` (inset by half a pixel).
Rect edge_outline(const Rect& rect);
// A card: `rect` filled with `color` at corner radius `radius`, edged with `edge_on(color)`.
void card(Scene& scene, const Affine& t, const Rect& rect, double radius, Color color);

}  // namespace kesp_ui::surface
