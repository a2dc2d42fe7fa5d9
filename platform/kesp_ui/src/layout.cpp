/*
 * Lays out a tree of nodes in one pass: each parent places its children left to right in a row.
 * Widths come from style and flex factors, and heights from style or the parent's height.
 * LayoutTree stores nodes in a vector with the root at index 0, uses indices as NodeIds, and
 * records which widgets are bound to which nodes. After compute_widget_layout fills in every
 * node's layout, BoundNodeMap picks out one object's bindings and hands each its node's result.
 */
#include "kesp_ui/layout.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "kesp_ui/app_object.h"

namespace kesp_ui::widget::layout {
namespace {

constexpr double max_layout_side = 1'000'000.0;

// A size must be finite and within 0 to 1,000,000.
bool usable(double v) { return std::isfinite(v) && v >= 0 && v <= max_layout_side; }

double resolve(const Dimension& d, double parent, double automatic) {
  switch (d.kind) {
    case Dimension::Kind::Points:
      // Negative and non-finite values become 0; 50 percent of a 300-wide parent gives 150.
      return std::isfinite(d.value) ? std::max(d.value, 0.0) : 0.0;
    case Dimension::Kind::Percent:
      return std::isfinite(d.value) ? std::max(parent * d.value / 100.0, 0.0) : 0.0;
    case Dimension::Kind::Auto:
      break;
  }
  return automatic;
}

}  // namespace

// Index 0 is the root, and clear keeps it so.
LayoutTree::LayoutTree() { nodes_.push_back(Node{}); }

NodeId LayoutTree::new_leaf(const Style& style) {
  nodes_.push_back(Node{style, {}, false, {}});
  // Ids are vector indices, valid until clear.
  return NodeId{static_cast<std::uint32_t>(nodes_.size() - 1)};
}

tl::expected<void, LayoutError> LayoutTree::add_child(NodeId parent, NodeId child) {
  if (!contains(parent) || !contains(child)) return tl::unexpected(LayoutError{"unknown layout node"});
  if (child == root()) return tl::unexpected(LayoutError{"the root cannot be a child"});
  // A node may be added to only one parent.
  if (nodes_[child.value].has_parent) return tl::unexpected(LayoutError{"layout node already has a parent"});
  if (parent == child) return tl::unexpected(LayoutError{"a layout node cannot contain itself"});
  nodes_[child.value].has_parent = true;
  nodes_[parent.value].children.push_back(child);
  return {};
}

const std::vector<NodeId>& LayoutTree::children(NodeId node) const {
  // Unknown ids get a shared empty list instead of failing.
  static const std::vector<NodeId> none;
  return contains(node) ? nodes_[node.value].children : none;
}

Layout LayoutTree::layout(NodeId node) const { return contains(node) ? nodes_[node.value].layout : Layout{}; }

void LayoutTree::bind_widget(NodeId node, AppObject& object) { widgets_.emplace_back(node, &object); }

void LayoutTree::clear() {
  nodes_.clear();
  nodes_.push_back(Node{});
  widgets_.clear();
}

void BoundNodeMap::rebuild(const LayoutTree& tree, AppObject& object) {
  entries_.clear();
  for (const auto& [node, widget] : tree.widget_records()) {
    // Records for other objects, or for ids the tree no longer holds, are dropped.
    if (widget == &object && tree.contains(node)) entries_.emplace_back(node, widget);
  }
}

void BoundNodeMap::apply(const LayoutTree& tree, Point origin) const {
  for (const auto& [node, widget] : entries_) widget->apply_layout(tree.layout(node), origin);
}

tl::expected<void, LayoutError> compute_widget_layout(LayoutTree& tree, double width, double height) {
  if (!usable(width) || !usable(height)) {
    return tl::unexpected(LayoutError{fmt::format("layout size {}x{} is not usable", width, height)});
  }
  using Node = LayoutTree::Node;
  auto& nodes = tree.nodes_;
  // The root takes the whole given area.
  nodes[0].layout = Layout{{0, 0}, {width, height}};
  // Children are laid out in a row; a node's own size was set by its parent. Nodes are visited from the
  // root down with an explicit stack so that depth never matters.
  std::vector<std::uint32_t> stack{0};
  std::vector<bool> seen(nodes.size(), false);
  while (!stack.empty()) {
    const std::uint32_t index = stack.back();
    stack.pop_back();
    // seen keeps a node from being laid out twice.
    if (seen[index]) continue;
    seen[index] = true;
    Node& parent = nodes[index];
    const double pw = parent.layout.size.width;
    const double ph = parent.layout.size.height;
    std::vector<double> widths;
    double used = 0;
    double grow = 0;
    double shrink_weight = 0;
    for (NodeId child : parent.children) {
      const Style& s = nodes[child.value].style;
      // Auto width means 0, so such a child gets width only by growing.
      const double w = resolve(s.width, pw, 0.0);
      widths.push_back(w);
      used += w;
      if (std::isfinite(s.flex_grow) && s.flex_grow > 0) grow += s.flex_grow;
      if (std::isfinite(s.flex_shrink) && s.flex_shrink > 0) shrink_weight += s.flex_shrink * w;
    }
    const double free = pw - used;
    double x = 0;
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
      Node& child = nodes[parent.children[i].value];
      const Style& s = child.style;
      double w = widths[i];
      // Grow example: parent 300, widths 100 and 50 with grow 1 and 2 leave 150 free, split 50 and
      // 100, so both end at 150.
      if (free > 0 && grow > 0 && s.flex_grow > 0) w += free * s.flex_grow / grow;
      if (free < 0 && shrink_weight > 0 && s.flex_shrink > 0) {
        // Shrink is weighted by shrink times width: parent 100, two children of 100 with shrink 1
        // give free -100 and weight 200, so each becomes 50; never below 0.
        w = std::max(0.0, w + free * (s.flex_shrink * widths[i]) / shrink_weight);
      }
      // Auto height fills the parent's height.
      const double h = resolve(s.height, ph, ph);
      // x starts at 0 for every parent and y is always 0, so positions are measured inside the
      // parent.
      child.layout = Layout{{x, 0}, {w, h}};
      x += w;
      // Children are pushed after their size is set, since their own children are sized from it.
      stack.push_back(parent.children[i].value);
    }
  }
  return {};
}

}  // namespace kesp_ui::widget::layout
