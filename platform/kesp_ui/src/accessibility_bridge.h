// Publishes an application object's accessibility tree to the platform's accessibility bus (AT-SPI on
// Linux) for a custom-painted window. Private to the toolkit.
//
// The window's `accessibleRoot()` returns `root()`, the interface that stands for the window; every node
// below it is a virtual interface (no QObject) made once per node and registered with Qt, so a screen
// reader's handle on a node (its object path on the bus) stays the same from frame to frame. A node is
// the same node when its numeric id is the same; a node without an id is known by its parent and role,
// and, among siblings of the same role, by its label and its place among those sharing it.
//
// The tree is read from the object only while an assistive technology listens (or the platform is told
// to stay accessible), and only after a frame that drew, an input event or an activation, or once every
// half second otherwise; what changed is announced with Qt's accessibility events (name, description,
// value, state, bounds and focus changed; children removed, then children added or moved, each at its
// new place, in the order a reader's copy of the child list follows them).
//
// Bounds go out in device pixels, as the screen is. The process's application object describes itself
// by the application's name.
//
//   AccessibilityBridge bridge(window, {.tree = [&] { return object.accessibility_tree(); },
//                                       .activate = [&](std::string_view id, a11y::ActionKind k) {...}});
//   QAccessibleInterface* Window::accessibleRoot() const { return bridge.root(); }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QAccessible>
#include <QObject>
#include <QWindow>

#include "kesp_ui/access_node.h"

namespace kesp_ui::qt {

// The platform role of a node of each role.
QAccessible::Role qt_role(a11y::Role role);
// The platform states of a node: its flags, what its role allows (focusable, selectable, read-only
// text) and whether it has an area on the screen.
QAccessible::State qt_state(const a11y::AccessNode& node);

// A node's bounds (window pixels, as the tree gives them) on the screen in device pixels, where readers
// and magnifiers point: scaled by the window's device pixel ratio and placed at the window's origin on
// the screen, in device pixels too. Outward to whole pixels; empty for bounds without an area.
QRect screen_rect(const Rect& bounds, QPoint window_origin, double scale);

class BridgeNode;

class AccessibilityBridge {
 public:
  struct Hooks {
    // The application object's current tree.
    std::function<a11y::AccessNode()> tree;
    // Carries out an action on the node with accessibility id `id`; called on the window's thread.
    std::function<bool(std::string_view id, a11y::ActionKind kind)> activate;
  };

  // What a synchronisation announced, in the order sent: the event and the label of its node.
  struct Notice {
    QAccessible::Event event;
    std::string label;
    friend bool operator==(const Notice&, const Notice&) = default;
  };

  AccessibilityBridge(QWindow& window, Hooks hooks);
  AccessibilityBridge(const AccessibilityBridge&) = delete;
  AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;
  ~AccessibilityBridge();

  // The interface of the window; its children are the application object's tree.
  QAccessibleInterface* root() const;

  // Called after every frame with whether it drew: reads the tree again when the platform is accessible
  // and something may have changed.
  void after_frame(bool drew);
  // Something happened that may change the tree (an input event): the next frame reads it again.
  void mark_stale() { stale_ = true; }

  // Reads the tree now, brings the interfaces in step with it and announces the changes.
  std::vector<Notice> sync();
  // Reads the tree when it was never read (a reader asks before the first frame that read it).
  void ensure_synced();

  // Carries out `kind` on the node `id` on the window's thread (queued there when called from another).
  void activate(const std::string& id, a11y::ActionKind kind);

  QWindow& window() const { return window_; }
  // The number of nodes with an interface, the root included.
  std::size_t interface_count() const { return nodes_.size() + 1; }

 private:
  BridgeNode* node_for(std::uint64_t key);

  QWindow& window_;
  Hooks hooks_;
  // Owns nothing: the interfaces are Qt's to keep and are deleted through it.
  BridgeNode* root_ = nullptr;
  std::unordered_map<std::uint64_t, BridgeNode*> nodes_;
  std::uint64_t generation_ = 0;
  std::uint64_t focused_key_ = 0;
  bool synced_ = false;
  bool syncing_ = false;
  bool stale_ = true;
  int idle_frames_ = 0;
  // The context of activations queued from other threads: they are dropped with it.
  std::unique_ptr<QObject> queue_context_;
};

}  // namespace kesp_ui::qt
