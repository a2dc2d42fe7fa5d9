/*
 * Finds the peers present on a given target and draws one peer's mark: a wash of the peer's colour
 * at 0.18 alpha over the rect, and a 6-pixel dot near its top-right corner.
 */
#include "kesp_ui/presence.h"

#include <algorithm>

namespace kesp_ui {

std::vector<Peer> PresenceCtx::peers_on(const PresenceTarget& target) const {
  std::vector<Peer> out;
  std::copy_if(peers_.begin(), peers_.end(), std::back_inserter(out),
               [&](const Peer& p) { return p.target == target; });
  return out;
}

void PresenceCtx::draw_peer_mist(Scene& scene, const Affine& t, const Theme& theme, const Peer& peer,
                                 const Rect& rect) const {
  scene.fill_rounded_rect(t, rect, theme.control_radius, peer.color.multiply_alpha(0.18));
  const double d = 6.0;
  // For a rect with x1 = 100 and y0 = 20, the dot spans x 91 to 97 and y 23 to 29.
  const Rect dot{rect.x1 - d - 3, rect.y0 + 3, rect.x1 - 3, rect.y0 + 3 + d};
  scene.fill_rounded_rect(t, dot, d / 2, peer.color);
}

}  // namespace kesp_ui
