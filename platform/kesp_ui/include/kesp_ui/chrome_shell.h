// Shell chrome shared by menus, popovers and lists: the scrim behind a modal panel, the panel's shadow,
// ground and border, and the selection tiers of list rows.
//
//   kesp_ui::chrome::shell::fill_scrim(scene, t, bounds, 0.45);
//   kesp_ui::chrome::shell::panel_shadow(scene, t, panel, theme, theme.card_radius, 1.0);
//   scene.fill_rounded_rect(t, panel, theme.card_radius, kesp_ui::chrome::shell::panel_ground(theme));
#pragma once

#include <cstdint>
#include <optional>

#include "kesp_ui/geometry.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/theme.h"

namespace kesp_ui::chrome::shell {

// Flags of `selection_tier`.
inline constexpr std::uint32_t selection_current = 1;
inline constexpr std::uint32_t selection_hovered = 256;

struct SelectionTier {
  Color fill;                    // alpha 0 when the row has no fill
  std::optional<Color> outline;  // only the current row is outlined
  friend bool operator==(const SelectionTier&, const SelectionTier&) = default;
};

// Darkens `rect` with black at `alpha` (0..1).
void fill_scrim(Scene& scene, const Affine& t, const Rect& rect, double alpha);
// A soft shadow under a panel; `strength` scales its darkness (1.0 is the normal panel).
void panel_shadow(Scene& scene, const Affine& t, const Rect& rect, const Theme& theme, double radius,
                  double strength);
Color panel_ground(const Theme& theme);
Color panel_border(const Theme& theme);
SelectionTier selection_tier(const Theme& theme, std::uint32_t flags);

}  // namespace kesp_ui::chrome::shell
