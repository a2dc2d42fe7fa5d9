// The small layout tree behind the window: a root of a given size whose children are laid out in a row,
// each sized in points, in percent of its parent or automatically (its content size, 0 for a leaf), and
// shrunk in proportion to its shrink factor when the row overflows. Applications add leaves under a
// parent and record which application object owns each node; after `compute_widget_layout` every bound
// object receives its node's rectangle.
//
//   kesp_ui::widget::layout::LayoutTree tree;
//   auto leaf = tree.new_leaf({.width = Dimension::percent(100), .height = Dimension::percent(100)});
//   tree.add_child(tree.root(), leaf);
//   compute_widget_layout(tree, 1280, 800).value();
//   tree.layout(leaf).size;   // {1280, 800}
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "kesp_ui/geometry.h"

namespace kesp_ui {
class AppObject;
}

namespace kesp_ui::widget::layout {

struct Dimension {
  enum class Kind : std::uint8_t { Auto, Points, Percent };
  Kind kind = Kind::Auto;
  double value = 0;

  static Dimension automatic() { return {}; }
  static Dimension points(double v) { return {Kind::Points, v}; }
  static Dimension percent(double v) { return {Kind::Percent, v}; }
  friend bool operator==(const Dimension&, const Dimension&) = default;
};

struct Style {
  Dimension width;
  Dimension height;
  double flex_grow = 0;
  double flex_shrink = 1;
  friend bool operator==(const Style&, const Style&) = default;
};

struct NodeId {
  std::uint32_t value = 0;
  friend auto operator<=>(const NodeId&, const NodeId&) = default;
};

// A node's computed place: `location` relative to its parent's top-left corner.
struct Layout {
  Point location;
  Size size;
  friend bool operator==(const Layout&, const Layout&) = default;
};

struct LayoutError {
  std::string message;  // e.g. "layout size nanxnan is not usable"
  friend bool operator==(const LayoutError&, const LayoutError&) = default;
};

class LayoutTree {
 public:
  // A tree holding only its root.
  LayoutTree();

  NodeId root() const { return NodeId{0}; }
  NodeId new_leaf(const Style& style);
  // Errors: an unknown node, a node that already has a parent, the root as child.
  tl::expected<void, LayoutError> add_child(NodeId parent, NodeId child);
  const std::vector<NodeId>& children(NodeId node) const;
  bool contains(NodeId node) const { return node.value < nodes_.size(); }
  // The last computed layout of `node` (all zero before the first computation or for an unknown node).
  Layout layout(NodeId node) const;

  // Records that `object` owns `node` (the toolkit's map from layout nodes to widgets).
  void bind_widget(NodeId node, AppObject& object);
  const std::vector<std::pair<NodeId, AppObject*>>& widget_records() const { return widgets_; }

  // Drops every node but the root, and every record.
  void clear();

 private:
  friend tl::expected<void, LayoutError> compute_widget_layout(LayoutTree&, double, double);
  struct Node {
    Style style;
    std::vector<NodeId> children;
    bool has_parent = false;
    Layout layout;
  };
  std::vector<Node> nodes_;
  std::vector<std::pair<NodeId, AppObject*>> widgets_;
};

// The nodes of one application object (and of the objects inside it) that receive layouts.
class BoundNodeMap {
 public:
  BoundNodeMap() = default;
  // Takes the tree's records that belong to `object`.
  void rebuild(const LayoutTree& tree, AppObject& object);
  const std::vector<std::pair<NodeId, AppObject*>>& entries() const { return entries_; }
  // Hands each bound object its node's layout, placed at `origin`.
  void apply(const LayoutTree& tree, Point origin) const;

 private:
  std::vector<std::pair<NodeId, AppObject*>> entries_;
};

// Lays out the whole tree with the root at exactly width x height. A size that is negative, not finite
// or above 1,000,000 on a side is refused and leaves the previous layouts in place.
tl::expected<void, LayoutError> compute_widget_layout(LayoutTree& tree, double width, double height);

}  // namespace kesp_ui::widget::layout
