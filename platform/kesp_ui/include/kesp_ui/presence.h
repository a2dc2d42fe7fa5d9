// Presence and permissions as the window draws them: which collaborators are on which element, a mark
// for each, and what the local user may do. A screenshot or a single-user window uses the empty
// presence and the permissive permissions.
//
//   auto presence = kesp_ui::PresenceCtx::empty();
//   for (const auto& peer : presence.peers_on(kesp_ui::PresenceTarget::sheet("Sheet1")))
//     presence.draw_peer_mist(scene, t, theme, peer, tab_rect);
#pragma once

#include <string>
#include <vector>

#include "kesp_ui/geometry.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/theme.h"

namespace kesp_ui {

struct PresenceTarget {
  enum class Kind : std::uint8_t { Sheet };
  Kind kind = Kind::Sheet;
  std::string name;

  static PresenceTarget sheet(std::string name) { return {Kind::Sheet, std::move(name)}; }
  friend bool operator==(const PresenceTarget&, const PresenceTarget&) = default;
};

struct Peer {
  std::string name;
  Color color;
  PresenceTarget target;
  friend bool operator==(const Peer&, const Peer&) = default;
};

class PresenceCtx {
 public:
  static PresenceCtx empty() { return {}; }

  void add_peer(Peer peer) { peers_.push_back(std::move(peer)); }
  // The peers whose target equals `target`, in the order they were added.
  std::vector<Peer> peers_on(const PresenceTarget& target) const;
  // A soft wash of the peer's colour over `rect` with a small dot in its top-right corner.
  void draw_peer_mist(Scene& scene, const Affine& t, const Theme& theme, const Peer& peer,
                      const Rect& rect) const;

 private:
  std::vector<Peer> peers_;
};

struct PermissionContext {
  bool can_edit = true;
  bool can_share = true;

  static PermissionContext permissive() { return {}; }
  friend bool operator==(const PermissionContext&, const PermissionContext&) = default;
};

}  // namespace kesp_ui
